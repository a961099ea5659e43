#pragma once
// Readable Variants in test failure messages.
#include <ostream>

#include "com/variant.h"

namespace com {
inline void PrintTo(const Variant& v, std::ostream* os) { *os << DescribeVariant(v); }
}  // namespace com
