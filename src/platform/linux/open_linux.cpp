#include "platform/open.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace qorn::platform {
namespace {

// xdg-open picks the desktop's handler (it ends at once for most desktops,
// after the browser for some). It is waited for on a thread of its own so
// no zombie is left and no caller blocks.
Status spawn_xdg_open(const std::string& target) {
  // A target that begins with "-" would be read as an option.
  if (target.empty() || target.front() == '-') return make_error("nothing to open");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};  // NOLINT: argv is char*[]
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return make_error(std::string("failed to start xdg-open: ") + std::strerror(rc));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace

Status open_with_default_handler(std::string_view target) { return spawn_xdg_open(std::string(target)); }

Status reveal_in_file_manager(const std::filesystem::path& path) {
  // The file managers' common D-Bus interface for selecting an item is not
  // everywhere; opening the folder works with every desktop.
  const auto folder = path.has_parent_path() ? path.parent_path() : path;
  return spawn_xdg_open(folder.native());
}

}  // namespace qorn::platform
