#pragma once
// Symbols of the simulator library are exported explicitly; everything else is hidden.
#define SIM_API __attribute__((visibility("default")))
