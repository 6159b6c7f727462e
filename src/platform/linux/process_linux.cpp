/*
 * Linux process support. spawn_piped makes three close-on-exec pipes, has SpawnSetup describe the
 * child's signals, session and standard streams, starts the child with posix_spawn, and keeps only
 * the parent's ends. The caller then feeds stdin with write_fd, reads stdout and stderr together
 * with drain_pipes (which closes them), and reaps the child with wait_for_exit. own_arguments and
 * exit_now concern this process itself.
 */
#include "platform/process.hpp"

#include "platform/files.hpp"
#include "platform/linux/fd_io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

extern char** environ;

namespace qorn::platform {

using linux_detail::errno_text;

namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Result<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  // O_CLOEXEC is set at creation, not afterwards, so a child spawned meanwhile on another thread
  // cannot inherit these ends.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return make_error(errno_text(errno));
  return Pipe{fds[0], fds[1]};
}

void close_pipe(const Pipe& p) {
  close_fd(p.read_end);
  close_fd(p.write_end);
}

// posix_spawn's attributes and file actions, released on every path out.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = ::posix_spawnattr_init(&attr_) == 0;
    // ok_ stays true only if both inits succeed. The second init is attempted even when the first
    // fails.
    ok_ = ::posix_spawn_file_actions_init(&actions_) == 0 && ok_;
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attr_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child starts with no blocked signals and with SIGPIPE at its default
  // action, whatever the threads of this process have set for themselves.
  int configure(const Pipe& in, const Pipe& out, const Pipe& err) {
    // A failed init surfaces here as ENOMEM, before any attribute is set.
    if (!ok_) return ENOMEM;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#else
    // Without the session flag, the child still gets a process group of its own, since the spawn
    // attribute's group stays 0.
    flags |= POSIX_SPAWN_SETPGROUP;
#endif
    if (int rc = ::posix_spawnattr_setsigmask(&attr_, &none); rc != 0) return rc;
    if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults); rc != 0) return rc;
    if (int rc = ::posix_spawnattr_setflags(&attr_, flags); rc != 0) return rc;
    // dup2 clears close-on-exec on the copies, so only 0, 1 and 2 survive exec.
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, in.read_end, 0); rc != 0) return rc;
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, out.write_end, 1); rc != 0) return rc;
    return ::posix_spawn_file_actions_adddup2(&actions_, err.write_end, 2);
  }

  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  bool ok_ = false;
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
};

}  // namespace

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

Result<PipedChild> spawn_piped(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto in = make_pipe();
  if (!in) return std::move(in).take_error();
  auto out = make_pipe();
  if (!out) {
    close_pipe(*in);
    return std::move(out).take_error();
  }
  auto err = make_pipe();
  if (!err) {
    close_pipe(*in);
    close_pipe(*out);
    return std::move(err).take_error();
  }
  const auto close_all = [&] {
    close_pipe(*in);
    close_pipe(*out);
    close_pipe(*err);
  };

  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 1);
  // argv[0] is the program path as given. Each argv pointer points into argv_text, which must stay
  // alive until posix_spawn returns.
  argv_text.push_back(program.native());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (int rc = setup.configure(*in, *out, *err); rc != 0) {
    close_all();
    return make_error(errno_text(rc));
  }
  pid_t pid = -1;
  // glibc reports a failed exec (missing file, no permission) as the result.
  const int rc = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  if (rc != 0) {
    close_all();
    return make_error(errno_text(rc));
  }
  // The child's ends are closed in the parent so that reads reach end of file once the child and
  // its copies are gone.
  close_fd(in->read_end);
  close_fd(out->write_end);
  close_fd(err->write_end);
  // From here the caller owns the three remaining descriptors and the child, which must be reaped.
  return PipedChild{pid, in->write_end, out->read_end, err->read_end};
}

void drain_pipes(int stdout_fd, int stderr_fd, const std::function<void(PipeKind, std::string_view)>& on_data,
                 const std::function<void(PipeKind, const std::string&)>& on_error) {
  // Both pipes are polled together, so a child that fills one pipe while the other stays empty
  // cannot stall the reader.
  std::array<pollfd, 2> fds{pollfd{stdout_fd, POLLIN, 0}, pollfd{stderr_fd, POLLIN, 0}};
  constexpr std::array<PipeKind, 2> kinds{PipeKind::stdout_pipe, PipeKind::stderr_pipe};
  std::array<char, 16384> buf{};
  const auto finish = [&](std::size_t i) {
    close_fd(fds[i].fd);
    fds[i].fd = -1;  // poll skips negative descriptors
  };
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // A timeout of -1 waits without limit.
    const int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any poll failure other than EINTR reports the same text for each pipe still open and ends
      // all reading.
      const std::string text = errno_text(errno);
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd >= 0) {
          on_error(kinds[i], text);
          finish(i);
        }
      }
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // revents also carries POLLHUP and POLLERR, which lead to the read that returns 0 or fails.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
      if (got > 0) {
        on_data(kinds[i], std::string_view(buf.data(), static_cast<std::size_t>(got)));
      } else if (got == 0) {
        finish(i);
      } else if (errno != EINTR && errno != EAGAIN) {
        on_error(kinds[i], errno_text(errno));
        finish(i);
      }
    }
  }
}

Result<ExitStatus> wait_for_exit(int pid) {
  int status = 0;
  for (;;) {
    // Retries only on EINTR. Any other failure becomes an error.
    const pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return make_error(errno_text(errno));
  }
  ExitStatus s;
  // With no wait options, waitpid reports only an ended child, so code is set after a normal exit
  // and signal after a kill.
  if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  return s;
}

Status write_fd(int fd, std::string_view bytes) { return linux_detail::write_all(fd, bytes); }

// This affects the whole process. Children still start with SIGPIPE at its default action through
// SpawnSetup.
void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> own_arguments() {
  // The file holds the arguments, each ended by a NUL byte. An unreadable file gives an empty
  // list.
  auto text = read_file("/proc/self/cmdline");
  const std::string all = text ? std::move(*text) : std::string();
  std::vector<std::string> args;
  std::size_t start = 0;
  // "a\0b\0" yields a and b: after b, start moves to 4, the size, so no empty argument follows.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

void exit_now(int code) {
  // The C streams are flushed here because _exit skips this, along with atexit handlers and
  // destructors.
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace qorn::platform
