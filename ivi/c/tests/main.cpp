#include <gtest/gtest.h>

#include "wrapper_fixture.h"

// The state root for the whole program.
[[maybe_unused]] static ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new vd7300::testing::StateRootEnvironment);
