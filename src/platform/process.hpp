#pragma once
// Child processes with piped standard streams, and the process's own exit.
// The shell's sidecar facility is built on these.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/support/result.hpp"

namespace qorn::platform {

// A started child: its id and the parent's ends of the three pipes. Every
// descriptor is close-on-exec in the parent, so other children never inherit
// them.
struct PipedChild {
  int pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts `program` with `args` (argv[0] is the program's path), its standard
// streams connected to pipes. The child gets a session of its own, so a
// terminal's Ctrl+C or hang-up aimed at us does not reach it: it must be
// able to outlive the application. The error is the system's text.
Result<PipedChild> spawn_piped(const std::filesystem::path& program, const std::vector<std::string>& args);

enum class PipeKind { stdout_pipe, stderr_pipe };

// Reads both pipes until each reports its end, handing every chunk to
// `on_data` in the order it arrived. Closes both descriptors before it
// returns. A read failure is reported through `on_error` and ends the reading
// of that pipe only.
void drain_pipes(int stdout_fd, int stderr_fd, const std::function<void(PipeKind, std::string_view)>& on_data,
                 const std::function<void(PipeKind, const std::string&)>& on_error);

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<std::int32_t> code;
  std::optional<std::int32_t> signal;
};
// Waits for the child to end and reaps it.
Result<ExitStatus> wait_for_exit(int pid);

// Writes all of `bytes` to a descriptor.
Status write_fd(int fd, std::string_view bytes);
void close_fd(int fd);

// Writing to a pipe whose reader is gone must give an error, not end the
// process.
void ignore_broken_pipes();

// The arguments this process was started with, argv[0] excluded.
std::vector<std::string> own_arguments();

// Ends the process at once with `code`, after flushing the C streams; no
// destructors run, so threads still at work cannot trip over torn-down state.
[[noreturn]] void exit_now(int code);

}  // namespace qorn::platform
