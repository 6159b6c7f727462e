#pragma once
// Builds the application context on a thread of its own with an 8 MiB
// stack: the generated constant data is large, and a main thread's stack
// can be smaller than it needs on some systems.

#include <cstddef>

#include "shell/context.hpp"

namespace qorn::lib {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Returns the context; a thread that cannot be created is a fatal stop, and
// a failure while building ends the process with exit code 101 after one
// line on standard error.
const shell::Context& build_context_on_large_stack();

}  // namespace qorn::lib
