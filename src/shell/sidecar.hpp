#pragma once
// The sidecar facility: a program shipped beside the executable, started with
// piped standard streams. Its output arrives as ordered events on one
// receiver; the termination comes after both pipes have been read to their
// end. The child is released, never killed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "lib/support/result.hpp"

namespace qorn::shell {

struct StdoutLine { std::string bytes; };  // the line terminator included
struct StderrLine { std::string bytes; };
struct ProcessError { std::string message; };
struct Terminated {
  std::optional<std::int32_t> code;
  std::optional<std::int32_t> signal;
};
using SidecarEvent = std::variant<StdoutLine, StderrLine, ProcessError, Terminated>;

class SidecarEvents {
 public:
  struct Channel;
  explicit SidecarEvents(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  // The next event, or nothing once the receiver is closed.
  boost::asio::awaitable<std::optional<SidecarEvent>> next();

 private:
  std::shared_ptr<Channel> channel_;
};

// Owns the child's standard input. Dropping it closes that pipe too; the
// child is never killed.
class SidecarChild {
 public:
  explicit SidecarChild(int pid, int stdin_fd) : pid_(pid), stdin_fd_(stdin_fd) {}
  ~SidecarChild();
  SidecarChild(SidecarChild&& other) noexcept;
  SidecarChild& operator=(SidecarChild&& other) noexcept;
  SidecarChild(const SidecarChild&) = delete;
  SidecarChild& operator=(const SidecarChild&) = delete;

  int pid() const { return pid_; }
  // Writes to the child's standard input.
  Status write(std::string_view bytes);
  // Closes standard input and gives the child up; it keeps running.
  void release();

 private:
  int pid_;
  int stdin_fd_;
};

struct SidecarRun {
  SidecarEvents events;
  SidecarChild child;
};

class Sidecar {
 public:
  Sidecar(std::filesystem::path program, boost::asio::any_io_executor executor)
      : program_(std::move(program)), executor_(std::move(executor)) {}
  Sidecar& arg(std::string a) {
    args_.push_back(std::move(a));
    return *this;
  }
  Sidecar& args(const std::vector<std::string>& list) {
    args_.insert(args_.end(), list.begin(), list.end());
    return *this;
  }
  const std::filesystem::path& program() const { return program_; }
  // Starts the program; the error is the system's text.
  Result<SidecarRun> spawn();

 private:
  std::filesystem::path program_;
  boost::asio::any_io_executor executor_;
  std::vector<std::string> args_;
};

}  // namespace qorn::shell
