#pragma once
// Threads whose stack size the program chooses: std::thread offers no way to
// set it, and building the application context needs a larger stack than
// some systems give a new thread by default.

#include <cstddef>
#include <functional>
#include <string_view>

#include "lib/support/result.hpp"

namespace qorn::platform {

// Runs `fn` on a new thread named `name` (at most 15 bytes are kept) with a
// stack of `stack_bytes`, and waits for it to end. The error is the system's
// text when the thread cannot be created; `fn` itself must not throw.
Status run_on_thread_with_stack(std::size_t stack_bytes, std::string_view name, std::function<void()> fn);

}  // namespace qorn::platform
