#include "board_fixture.h"

namespace rmc7300::testing {
namespace {

// The build tree's registry (ZelBase is registered there) and its sample
// catalogue, for the modules' and supplies' tests.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StateRootEnvironment(StateRootWith::RegistryAndCatalogue));

}  // namespace

std::string BoardTest::Identify(int node) {
  std::string name;
  EXPECT_EQ(Module(node).get_ModuleName(&name), S_OK) << "node " << node;
  ClearLog();
  return name;
}

}  // namespace rmc7300::testing
