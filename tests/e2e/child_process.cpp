/*
 * Starts a test's child program with posix_spawn in its own process group, its stdout and stderr
 * piped to two reader threads that append into shared strings under a mutex. Pipes sits behind a
 * unique_ptr so the address the threads hold stays fixed until the destructor joins them. running,
 * wait_exit and kill_now share reaped_ and wait_status_, so the child is reaped once and
 * status_text can still describe it later.
 */
#include "e2e/child_process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace qorn::e2e {

struct ChildProcess::Pipes {
  mutable std::mutex mutex;
  std::string out;
  std::string err;
  std::thread out_reader;
  std::thread err_reader;
  std::atomic<int> open_readers{0};
  // A web process that outlives the child may hold the pipes open; the
  // readers then give up when told to.
  std::atomic<bool> stop{false};

  // Polls in 100 ms steps so the stop flag is checked that often even when a pipe stays open with
  // nothing in it; end of file or an error ends the loop, then the fd is closed and open_readers
  // lowered for wait_exit to see.
  void read_into(int fd, std::string Pipes::*target) {
    std::array<char, 4096> buf{};
    while (!stop) {
      pollfd pfd{fd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, 100);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      if (ready == 0) continue;
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // stdout_text and stderr_text may read while a reader appends, hence the lock.
      std::lock_guard lock(mutex);
      (this->*target).append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    --open_readers;
  }

  void join() {
    // Each reader notices stop at its next poll timeout, within about 100 ms.
    stop = true;
    if (out_reader.joinable()) out_reader.join();
    if (err_reader.joinable()) err_reader.join();
  }
};

namespace {

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    // Inherited entries whose name is overridden are dropped so each name appears once: HOME=/root
    // with the override HOME=/tmp/h leaves only HOME=/tmp/h.
    if (eq != std::string::npos && overrides.count(entry.substr(0, eq)) != 0) continue;
    env.push_back(entry);
  }
  for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
  return env;
}

// The pointers point into items, which must stay alive and unchanged while they are used; the
// trailing null ends the array as argv and envp require.
std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) : pipes_(std::make_unique<Pipes>()) {
  std::vector<std::string> argv_s{options.program.string()};
  argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_s = merged_environment(options.env);
  std::vector<char*> argv = c_strings(argv_s);
  std::vector<char*> envp = c_strings(env_s);

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.capture_output) {
    // O_CLOEXEC keeps these ends out of the child except where the dup2 actions place them on its
    // stdout and stderr.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
      start_error_ = std::string("pipe: ") + std::strerror(errno);
      posix_spawn_file_actions_destroy(&actions);
      return;
    }
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  }
  // Its own process group, so that ending it also ends what it started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's pid its group id, which the negative-pid kill in kill_now relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed, or the readers would never see end of file.
  if (options.capture_output) {
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
  }
  if (rc != 0) {
    start_error_ = "posix_spawn " + options.program.string() + ": " + std::strerror(rc);
    if (options.capture_output) {
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
    }
    return;
  }
  pid_ = pid;
  if (options.capture_output) {
    Pipes* p = pipes_.get();
    // Set before the threads start, so a reader that finishes at once cannot lower it before it is
    // set.
    p->open_readers = 2;
    const int out_fd = out_pipe[0];
    const int err_fd = err_pipe[0];
    p->out_reader = std::thread([p, out_fd] { p->read_into(out_fd, &Pipes::out); });
    p->err_reader = std::thread([p, err_fd] { p->read_into(err_fd, &Pipes::err); });
  }
}

ChildProcess::~ChildProcess() {
  // A child still running when the test ends is killed and reaped before the readers are stopped
  // and joined.
  if (pid_ > 0 && !reaped_) kill_now();
  pipes_->join();
}

bool ChildProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  // WNOHANG returns at once; only a result equal to the pid marks the child as ended, and its
  // status is kept.
  if (r == pid_) {
    reaped_ = true;
    wait_status_ = status;
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Nothing is returned on timeout or when the child was ended by a signal.
  if (!reaped_ || !WIFEXITED(wait_status_)) return std::nullopt;
  // The output is complete once the readers have seen the pipes' ends; give
  // them a moment, bounded, for what was still in the pipes.
  const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The readers may still be draining the pipes after the exit; this waits at most 3 s for both to
  // finish.
  while (pipes_->open_readers > 0 && std::chrono::steady_clock::now() < drained) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WEXITSTATUS(wait_status_);
}

void ChildProcess::kill_now() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  // SIGKILL cannot be caught, so this blocking wait returns once the child is gone.
  if (::waitpid(pid_, &status, 0) == pid_) {
    reaped_ = true;
    wait_status_ = status;
  }
}

std::string ChildProcess::stdout_text() const {
  std::lock_guard lock(pipes_->mutex);
  return pipes_->out;
}

std::string ChildProcess::stderr_text() const {
  std::lock_guard lock(pipes_->mutex);
  return pipes_->err;
}

std::string ChildProcess::status_text() const {
  if (pid_ <= 0) return "not started: " + start_error_;
  if (!reaped_) return "still running";
  if (WIFEXITED(wait_status_)) return "exited with code " + std::to_string(WEXITSTATUS(wait_status_));
  if (WIFSIGNALED(wait_status_)) return "ended by signal " + std::to_string(WTERMSIG(wait_status_));
  return "ended";
}

int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname reads the choice back, and the socket is then
  // closed, so the port is only known to have been free.
  addr.sin_port = 0;
  int port = -1;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace qorn::e2e
