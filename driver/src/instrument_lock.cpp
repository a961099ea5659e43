#include "member_frame.h"

namespace rmc7300 {

// The library's own instrument mutex, made when the library loads.
CGpibSync& InstrumentMutex() { return GpibMutex(); }

}  // namespace rmc7300
