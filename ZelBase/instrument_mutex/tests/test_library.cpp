// A small shared library that links the instrument mutex, as ZelBase and the
// controller control do; GPIB_TEST_ENTRY names its one exported function.
#include "instrument_mutex/gpib_mutex.h"

extern "C" __attribute__((visibility("default"))) CGpibMutex* GPIB_TEST_ENTRY() { return &GpibMutex(); }
