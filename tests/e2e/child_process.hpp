#pragma once
// A program started by a test: its own environment, its output collected on
// reader threads, every wait bounded. The test owns the child and ends it if
// it outlives the test.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorn::e2e {

struct ChildOptions {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Added to (or replacing entries of) the test's own environment.
  std::map<std::string, std::string> env;
  bool capture_output = true;
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& start_error() const { return start_error_; }
  int pid() const { return pid_; }

  // The exit code once the child has ended normally within `limit`;
  // nothing when it is still running or ended by a signal.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  bool running();
  // Ends the child at once (it is ours) and reaps it.
  void kill_now();

  // What the child has written so far (complete once it has exited).
  std::string stdout_text() const;
  std::string stderr_text() const;
  // Describes how the child ended, for failure messages.
  std::string status_text() const;

 private:
  struct Pipes;
  int pid_ = -1;
  std::string start_error_;
  bool reaped_ = false;
  int wait_status_ = 0;
  std::unique_ptr<Pipes> pipes_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_loopback_port();

}  // namespace qorn::e2e
