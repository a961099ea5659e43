#pragma once
// Symbols of the platform libraries are exported explicitly; everything else is hidden.
#define OS_API __attribute__((visibility("default")))
