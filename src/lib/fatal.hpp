#pragma once
// A fatal stop: one line on standard error, then the process ends with exit
// code 101, as for any failure the program cannot go on after.

#include <string_view>

namespace qorn::lib {

inline constexpr int kFatalExitCode = 101;

[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace qorn::lib
