#include "middleware/fake_gateway.hpp"

#include <algorithm>
#include <cctype>
#include <future>
#include <set>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

namespace qorn::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr int max_requests_per_connection = 1000;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
}

std::string head_text(const GatewayReply& reply, bool keep_alive) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     std::string(http::obsolete_reason(http::int_to_status(reply.status))) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (reply.add_content_length && !has_header(reply.headers, "content-length") &&
      !has_header(reply.headers, "transfer-encoding")) {
    std::size_t length = reply.body.size();
    if (reply.kind == GatewayReply::Kind::truncated) length += reply.missing_bytes;
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  if (!keep_alive) head += "Connection: close\r\n";
  return head + "\r\n";
}

asio::awaitable<void> pause(std::chrono::milliseconds wait) {
  if (wait.count() <= 0) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  co_await timer.async_wait(use_tuple);
}

}  // namespace

struct FakeGateway::Server {
  explicit Server(FakeGateway& gateway) : owner(gateway), acceptor(ctx, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {}

  FakeGateway& owner;
  asio::io_context ctx{1};
  // Keeps the thread serving after stop(), until the destructor.
  asio::executor_work_guard<asio::io_context::executor_type> keep_running{ctx.get_executor()};
  tcp::acceptor acceptor;
  std::set<tcp::socket*> open;  // touched only on the server thread
  std::thread thread;

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
      if (ec) co_return;  // closed by stop()
      owner.accepted_.fetch_add(1);
      asio::co_spawn(ctx, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    open.insert(&socket);
    owner.open_.fetch_add(1);
    boost::beast::flat_buffer buffer;
    for (int i = 0; i < max_requests_per_connection; ++i) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(1 << 20);
      auto [ec, n] = co_await http::async_read(socket, buffer, parser, use_tuple);
      if (ec) break;
      const auto& req = parser.get();
      ReceivedRequest received{std::string(req.method_string()), std::string(req.target()), {}};
      for (const auto& field : req) received.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      GatewayReply reply = owner.reply_for(received.target);
      owner.record(std::move(received));
      if (!co_await respond(socket, reply, req.keep_alive())) break;
    }
    open.erase(&socket);
    owner.open_.fetch_sub(1);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // False when the connection is to end.
  asio::awaitable<bool> respond(tcp::socket& socket, const GatewayReply& reply, bool keep_alive) {
    co_await pause(reply.delay);
    if (!socket.is_open()) co_return false;
    switch (reply.kind) {
      case GatewayReply::Kind::close:
        co_return false;
      case GatewayReply::Kind::hang:
        co_await hang(socket);
        co_return false;
      case GatewayReply::Kind::truncated:
        keep_alive = false;
        break;
      case GatewayReply::Kind::answer:
        break;
    }
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(reply.interim + head_text(reply, keep_alive)), use_tuple);
    if (ec) co_return false;
    const std::size_t step = reply.chunk_size == 0 ? std::max<std::size_t>(reply.body.size(), 1) : reply.chunk_size;
    for (std::size_t at = 0; at < reply.body.size(); at += step) {
      if (at > 0) co_await pause(reply.chunk_delay);
      const std::size_t len = std::min(step, reply.body.size() - at);
      auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(reply.body.data() + at, len), use_tuple);
      if (wec) co_return false;
    }
    co_return keep_alive;
  }

  // Reads (and drops) whatever comes until the client closes, the gateway
  // stops or the hang limit passes.
  asio::awaitable<void> hang(tcp::socket& socket) {
    asio::steady_timer limit(ctx, owner.hang_limit);
    auto drain = [&socket]() -> asio::awaitable<void> {
      char sink[512];
      for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), use_tuple);
        if (ec) co_return;
      }
    };
    co_await (drain() || limit.async_wait(use_tuple));
  }

  void close_all() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    for (tcp::socket* s : open) s->close(ignored);
  }
};

GatewayReply GatewayReply::ok(std::string body, Headers headers) {
  return with_status(200, std::move(body), std::move(headers));
}

GatewayReply GatewayReply::with_status(unsigned status, std::string body, Headers headers) {
  GatewayReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

GatewayReply GatewayReply::hang() {
  GatewayReply r;
  r.kind = Kind::hang;
  return r;
}

GatewayReply GatewayReply::truncated(std::string body_sent, std::size_t missing) {
  GatewayReply r;
  r.kind = Kind::truncated;
  r.body = std::move(body_sent);
  r.missing_bytes = missing;
  return r;
}

GatewayReply GatewayReply::closed() {
  GatewayReply r;
  r.kind = Kind::close;
  return r;
}

GatewayReply GatewayReply::after(std::chrono::milliseconds wait) && {
  delay = wait;
  return std::move(*this);
}

GatewayReply GatewayReply::in_chunks(std::size_t size, std::chrono::milliseconds pause_between) && {
  chunk_size = size;
  chunk_delay = pause_between;
  return std::move(*this);
}

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return v;
  }
  return std::nullopt;
}

std::size_t ReceivedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

FakeGateway::FakeGateway() : default_reply_(GatewayReply::with_status(404, "not found")) {
  server_ = std::make_unique<Server>(*this);
  port_ = server_->acceptor.local_endpoint().port();
  asio::co_spawn(server_->ctx, server_->accept_loop(), asio::detached);
  server_->thread = std::thread([s = server_.get()] { s->ctx.run(); });
}

FakeGateway::~FakeGateway() {
  stop();
  server_->ctx.stop();
  server_->thread.join();
}

std::string FakeGateway::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeGateway::set_default(GatewayReply reply) {
  std::lock_guard lock(mutex_);
  default_reply_ = std::move(reply);
}

void FakeGateway::set_reply(std::string path, GatewayReply reply) {
  std::lock_guard lock(mutex_);
  replies_.insert_or_assign(std::move(path), std::move(reply));
}

GatewayReply FakeGateway::reply_for(std::string_view target) const {
  const std::string_view path = target.substr(0, target.find('?'));
  std::lock_guard lock(mutex_);
  auto found = replies_.find(path);
  return found != replies_.end() ? found->second : default_reply_;
}

void FakeGateway::record(ReceivedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::vector<ReceivedRequest> FakeGateway::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeGateway::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool FakeGateway::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (request_count() < n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void FakeGateway::stop() {
  std::promise<void> done;
  asio::post(server_->ctx, [&] {
    server_->close_all();
    done.set_value();
  });
  done.get_future().wait();
}

std::uint16_t refused_port() {
  // Bound and closed again at once: nothing listens there afterwards (the
  // system hands out ephemeral ports in turn, so it is not reused soon).
  asio::io_context ctx;
  tcp::acceptor probe(ctx, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::uint16_t port = probe.local_endpoint().port();
  probe.close();
  return port;
}

}  // namespace qorn::testing
