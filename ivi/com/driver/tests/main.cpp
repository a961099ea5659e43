#include <gtest/gtest.h>

#include "driver_fixture.h"

// The state root and COM for the whole program.
[[maybe_unused]] static ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new vandrel7300::testing::StateRootEnvironment);
