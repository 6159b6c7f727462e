#include "shell/sidecar.hpp"

#include <future>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "platform/process.hpp"
#include "shell/line_splitter.hpp"

namespace qorn::shell {
namespace {

// nullopt marks the end: the channel itself cannot be closed by the sender
// without dropping what is still buffered.
using EventChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<SidecarEvent>)>;

// Room for a burst of output before the reader waits for the consumer (and
// the child, in turn, for the pipe).
constexpr std::size_t kChannelCapacity = 256;

// From the reader thread. False once the receiver is gone.
bool send(EventChannel& channel, std::optional<SidecarEvent> event) {
  if (!channel.is_open()) return false;
  if (channel.try_send(boost::system::error_code{}, event)) return true;
  std::promise<boost::system::error_code> sent;
  auto done = sent.get_future();
  channel.async_send(boost::system::error_code{}, std::move(event),
                     [&sent](boost::system::error_code ec) { sent.set_value(ec); });
  return !done.get();
}

// One run's reader: both pipes to their end, then the exit status. When the
// receiver is dropped early the pipes are still drained, so the child never
// blocks on a full pipe.
void read_run(const std::shared_ptr<EventChannel>& channel, platform::PipedChild child) {
  LineSplitter out;
  LineSplitter err;
  const auto line_event = [](platform::PipeKind kind, std::string bytes) -> SidecarEvent {
    if (kind == platform::PipeKind::stdout_pipe) return StdoutLine{std::move(bytes)};
    return StderrLine{std::move(bytes)};
  };
  platform::drain_pipes(
      child.stdout_fd, child.stderr_fd,
      [&](platform::PipeKind kind, std::string_view data) {
        auto& splitter = kind == platform::PipeKind::stdout_pipe ? out : err;
        for (auto& line : splitter.feed(data)) send(*channel, line_event(kind, std::move(line)));
      },
      [&](platform::PipeKind kind, const std::string& error) {
        const char* name = kind == platform::PipeKind::stdout_pipe ? "stdout" : "stderr";
        send(*channel, SidecarEvent{ProcessError{fmt::format("failed to read {}: {}", name, error)}});
      });
  if (auto rest = out.finish(); !rest.empty()) send(*channel, SidecarEvent{StdoutLine{std::move(rest)}});
  if (auto rest = err.finish(); !rest.empty()) send(*channel, SidecarEvent{StderrLine{std::move(rest)}});
  auto status = platform::wait_for_exit(child.pid);
  if (status) {
    send(*channel, SidecarEvent{Terminated{status->code, status->signal}});
  } else {
    send(*channel, SidecarEvent{ProcessError{fmt::format("failed to wait for the process: {}", status.error())}});
  }
  send(*channel, std::nullopt);
}

}  // namespace

struct SidecarEvents::Channel {
  explicit Channel(std::shared_ptr<EventChannel> c) : channel(std::move(c)) {}
  // The receiver is gone: the reader stops sending and only drains.
  ~Channel() { channel->close(); }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  std::shared_ptr<EventChannel> channel;
  bool finished = false;
};

boost::asio::awaitable<std::optional<SidecarEvent>> SidecarEvents::next() {
  if (!channel_ || channel_->finished) co_return std::nullopt;
  auto [ec, event] = co_await channel_->channel->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ec || !event) {
    channel_->finished = true;
    co_return std::nullopt;
  }
  co_return std::move(event);
}

SidecarChild::~SidecarChild() { platform::close_fd(stdin_fd_); }

SidecarChild::SidecarChild(SidecarChild&& other) noexcept : pid_(other.pid_), stdin_fd_(other.stdin_fd_) {
  other.stdin_fd_ = -1;
}

SidecarChild& SidecarChild::operator=(SidecarChild&& other) noexcept {
  if (this != &other) {
    platform::close_fd(stdin_fd_);
    pid_ = other.pid_;
    stdin_fd_ = other.stdin_fd_;
    other.stdin_fd_ = -1;
  }
  return *this;
}

Status SidecarChild::write(std::string_view bytes) {
  if (stdin_fd_ < 0) return make_error("the child's standard input is closed");
  return platform::write_fd(stdin_fd_, bytes);
}

void SidecarChild::release() {
  platform::close_fd(stdin_fd_);
  stdin_fd_ = -1;
}

Result<SidecarRun> Sidecar::spawn() {
  if (program_.empty()) return make_error("the sidecar's folder could not be determined");
  auto child = platform::spawn_piped(program_, args_);
  if (!child) return std::move(child).take_error();
  auto channel = std::make_shared<EventChannel>(executor_, kChannelCapacity);
  try {
    std::thread([channel, c = *child] { read_run(channel, c); }).detach();
  } catch (const std::system_error& e) {
    // Without a reader nobody would ever reap the child or drain its pipes.
    platform::close_fd(child->stdin_fd);
    platform::close_fd(child->stdout_fd);
    platform::close_fd(child->stderr_fd);
    return make_error(fmt::format("cannot start the reader thread: {}", e.what()));
  }
  return SidecarRun{SidecarEvents(std::make_shared<SidecarEvents::Channel>(channel)),
                    SidecarChild(child->pid, child->stdin_fd)};
}

}  // namespace qorn::shell
