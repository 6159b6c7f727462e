#include "lib/context_thread.hpp"

#include <exception>
#include <string>

#include <fmt/format.h>

#include "lib/fatal.hpp"
#include "platform/thread.hpp"

namespace qorn::lib {

// Builds the generated application context on a dedicated large-stack thread and returns a
// reference to it, turning every failure into a fatal stop.
const shell::Context& build_context_on_large_stack() {
  const shell::Context* context = nullptr;
  std::string failure;
  // The lambda captures by reference and its results are read right after this call, so the call
  // must have finished the thread before it returns.
  const Status started = platform::run_on_thread_with_stack(kContextStackBytes, "qorn-context", [&] {
    try {
      context = &shell::generated_context();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!started) fatal_stop(fmt::format("unable to create thread with 8MiB stack: {}", started.error()));
  // A null context means building threw, and failure then holds the exception's message or
  // "unknown error".
  if (context == nullptr) {
    fatal_stop(fmt::format("failed to create the generated application context: {}", failure));
  }
  return *context;
}

}  // namespace qorn::lib
