#pragma once
// The library's version, as DllGetVersion reports it and Save records it.
namespace zelbase {
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionBuild = 0;
}  // namespace zelbase
