// The program's version: the one place it is written. The build reads it
// from here too (the project version in CMakeLists.txt).
#pragma once

namespace quirn {

inline constexpr const char* APP_VERSION = "1.0.3";

}  // namespace quirn
