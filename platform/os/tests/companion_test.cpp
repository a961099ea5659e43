// The loader of UI companion modules: outside a Qt program nothing is loaded;
// inside one the module beside the caller is loaded and its entry points are
// found, and a module that cannot be loaded is reported once.
#include "os/companion_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "os/known_folders.h"

namespace {

// Places the modules beside this test program.
const int kAnchor = 0;

using AnswerFn = int (*)();

bool Loaded(const char* fileName) {
  void* handle = ::dlopen((os::LibraryFolder(&kAnchor) / fileName).c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) ::dlclose(handle);
  return handle != nullptr;
}

// One story, since Qt cannot be unloaded once a step has brought it in.
TEST(CompanionModule, LoadsBesideTheCallerOnlyInsideAQtProgram) {
  os::CompanionModule module(&kAnchor, COMPANION_FIXTURE, "Fixture");
  os::CompanionModule missing(&kAnchor, "libno_such_companion.so", "Fixture");
  ASSERT_FALSE(os::QtWidgetsLoaded());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(module.EntryPoint("CompanionFixture_Answer"), nullptr);
  EXPECT_EQ(missing.EntryPoint("CompanionFixture_Answer"), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // nothing was tried
  EXPECT_FALSE(Loaded(COMPANION_FIXTURE));

  // As far as the loader can tell, this is a Qt program from now on.
  if (::dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_GLOBAL) == nullptr) GTEST_SKIP() << "no Qt Widgets here";
  EXPECT_TRUE(os::QtWidgetsLoaded());
  auto answer = module.Entry<AnswerFn>("CompanionFixture_Answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_TRUE(Loaded(COMPANION_FIXTURE));
  EXPECT_EQ(module.EntryPoint("NoSuchEntry"), nullptr);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(missing.EntryPoint("CompanionFixture_Answer"), nullptr);
  EXPECT_EQ(missing.EntryPoint("CompanionFixture_Answer"), nullptr);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("Fixture: cannot load the dialogs: ", 0), 0u) << said;
  EXPECT_EQ(said.find("Fixture:", 1), std::string::npos) << "reported more than once: " << said;
}

}  // namespace
