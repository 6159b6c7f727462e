#include "lib/fatal.hpp"

#include "lib/support/log.hpp"
#include "platform/process.hpp"

namespace qorn::lib {

// Writes the message through console_err, then ends the process at once with kFatalExitCode, so
// control never returns to the caller.
void fatal_stop(std::string_view message) {
  console_err(message);
  platform::exit_now(kFatalExitCode);
}

}  // namespace qorn::lib
