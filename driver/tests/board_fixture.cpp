#include "board_fixture.h"

#include <memory>

#include "com/activation.h"
#include "object_util.h"
#include "os/testing/scoped_state_root.h"

namespace rmc7300::testing {
namespace {

// The build tree's registry (ZelBase is registered there) and its sample
// catalogue, in a root of our own; COM initialised on the test thread.
class CatalogueEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<os::testing::ScopedStateRoot>(true);
    ASSERT_TRUE(root_->CopyFromBuildState("ProgramData")) << "the sample catalogue is not installed";
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    CoUninitialize();
    root_.reset();
  }

 private:
  std::unique_ptr<os::testing::ScopedStateRoot> root_;
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CatalogueEnvironment);

}  // namespace

void BoardTest::SetUp() {
  SimTest::SetUp();
  control_ = MakeConstructed<CRmc7300>();
  ASSERT_TRUE(control_);
}

void BoardTest::TearDown() {
  control_.Reset();
  SimTest::TearDown();
}

void BoardTest::Connect(const SimResource& resource) {
  ASSERT_EQ(control_->Connect(resource.name), S_OK);
  ClearLog();
}

std::string BoardTest::Identify(int node) {
  std::string name;
  EXPECT_EQ(Module(node).get_ModuleName(&name), S_OK) << "node " << node;
  ClearLog();
  return name;
}

}  // namespace rmc7300::testing
