#pragma once
// What the client tests share: a temporary state root with the build's
// registry, catalogue fixtures, ZelBase objects made through the COM runtime,
// and a fresh process per scenario (the catalogue loads once per process).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "com/com.h"
#include "os/known_folders.h"
#include "os/testing/scoped_state_root.h"
#include "os/testing/text_file.h"
#include "zelbase/zelbase_tlb.h"

// Present when the tests run with the leak checker.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace zelbase::testing {

template <com::Interface I>
com::ComPtr<I> As(IDispatch* object) {
  com::ComPtr<I> result;
  if (object != nullptr) object->QueryInterface(com::IidOf<I>(), result.PutVoid());
  return result;
}

using os::testing::ReadText;
using os::testing::WriteText;

inline std::filesystem::path CatalogueFile() { return os::CommonAppData() / "Vandrel" / "ZelBase" / "ZELDRV.LOG"; }
inline std::filesystem::path ConfigFile() { return os::LocalAppData() / "Vandrel" / "ZelBase" / "ZELCFG.LOG"; }

// Runs `body` in a child process with COM initialised and reports whether it
// passed; the child's own assertion failures are printed by the child. The
// child ends without running the parent's exit handlers, after a leak check
// when the leak checker is there.
inline bool RunInOwnProcess(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == -1) return false;
  if (pid == 0) {
    {
      com::ScopedCoInitialize co;
      body();
    }
    const bool leaked = __lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0;
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() || leaked ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ClientTest : public ::testing::Test {
 protected:
  ClientTest() : root_(/*copyBuildRegistry=*/true) {}

  static com::ComPtr<IZelBase> NewZelBase() {
    com::ComPtr<IZelBase> zel;
    EXPECT_EQ(com::CreateInstance(kProgIdZelBase, zel), S_OK);
    return zel;
  }

  // A ZelBase object whose catalogue is loaded (S_OK or S_FALSE).
  static com::ComPtr<IZelBase> InitializedZelBase() {
    com::ComPtr<IZelBase> zel = NewZelBase();
    if (zel) {
      EXPECT_TRUE(SUCCEEDED(zel->Initialize())) << com::TakeErrorDescription();
    }
    return zel;
  }

  os::testing::ScopedStateRoot root_;
};

// Runs the statements in a process of their own; the test fails when they do.
#define IN_OWN_PROCESS(...) EXPECT_TRUE(::zelbase::testing::RunInOwnProcess([&] { __VA_ARGS__; })) \
                                << "the scenario failed in its own process"

// Collection helpers through the vtable.
template <class Collection>
int32_t CountOf(Collection* collection) {
  int32_t count = -1;
  EXPECT_EQ(collection->get_Count(&count), S_OK);
  return count;
}

template <com::Interface I, class Collection>
com::ComPtr<I> ItemOf(Collection* collection, int32_t index) {
  com::ComPtr<IDispatch> item;
  EXPECT_EQ(collection->get_Item(index, item.Put()), S_OK) << "item " << index;
  return As<I>(item.Get());
}

inline std::string NameOf(ITrack* track) {
  std::string name;
  if (track != nullptr) {
    EXPECT_EQ(track->get_Name(&name), S_OK);
  }
  return name;
}

inline int16_t IdOf(ITrack* track) {
  int16_t id = -1;
  if (track != nullptr) {
    EXPECT_EQ(track->get_Id(&id), S_OK);
  }
  return id;
}

// Everything an enumerator hands out.
inline std::vector<com::Variant> Enumerate(IUnknown* enumerator) {
  std::vector<com::Variant> items;
  com::ComPtr<IEnumVARIANT> e;
  EXPECT_EQ(com::QueryInterface(enumerator, e.Put()), S_OK);
  if (!e) return items;
  com::Variant item;
  while (e->Next(1, &item, nullptr) == S_OK) items.push_back(item);
  return items;
}

}  // namespace zelbase::testing
