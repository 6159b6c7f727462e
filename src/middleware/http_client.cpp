/*
 * Wraps a shared CurlEngine behind HttpClient so sends can be awaited from any executor. create
 * starts the engine, or with_defaults keeps a null engine plus its error text; send hands the
 * shared state to run_send, which answers a transport error without an engine or otherwise starts
 * a ClientCall through async_initiate, wiring the awaiting coroutine's executor and cancellation
 * slot into it.
 */
#include "middleware/http_client.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lib/support/log.hpp"
#include "middleware/client_call.hpp"
#include "middleware/curl_engine.hpp"

namespace qorn::middleware {

namespace asio = boost::asio;

struct HttpClient::Shared {
  ClientOptions options;
  std::shared_ptr<CurlEngine> engine;  // null when the client could not be set up
  std::string unavailable_reason;
};

namespace {

// Holds the call weakly, so an installed slot handler does not keep a finished call alive; a
// signal after completion finds nothing to cancel.
struct CancelTransfer {
  std::weak_ptr<ClientCall> call;
  void operator()(asio::cancellation_type_t type) const {
    if (type == asio::cancellation_type::none) return;
    if (auto c = call.lock()) c->cancel_transfer();
  }
};

struct StartCall {
  std::shared_ptr<CurlEngine> engine;

  template <class Handler>
  void operator()(Handler&& handler, ClientRequest request, std::optional<std::chrono::milliseconds> timeout) const {
    // The handler's executor and slot come from the awaiting coroutine, which is how completion
    // returns to its executor and how its cancellation reaches curl.
    asio::any_io_executor executor = asio::get_associated_executor(handler);
    asio::cancellation_slot slot = asio::get_associated_cancellation_slot(handler);
    auto call = std::make_shared<ClientCall>(ClientCall::Handler(std::forward<Handler>(handler)), executor, slot, engine);
    track_call_in_context(call, executor);
    // Only a connected slot can hold a handler; an unconnected one means the awaiter cannot
    // cancel.
    if (slot.is_connected()) slot.template emplace<CancelTransfer>(CancelTransfer{call});
    engine->submit(std::move(call), std::move(request), timeout);
  }
};

asio::awaitable<ClientOutcome> run_send(std::shared_ptr<HttpClient::Shared> shared, ClientRequest request) {
  if (!shared->engine) {
    co_return ClientOutcome{std::nullopt,
                            {ClientError::Phase::transport, "HTTP client is not available: " + shared->unavailable_reason}};
  }
  // A per-request limit wins: 3000 ms on the request with a 10 s client limit gives 3000 ms;
  // neither set gives nullopt, no limit.
  const auto timeout = request.timeout ? request.timeout : shared->options.total_timeout;
  // Named locals instead of temporaries inside the co_await expression: GCC 12
  // destroys such temporaries twice.
  StartCall start{shared->engine};
  auto exchange = asio::async_initiate<const asio::use_awaitable_t<>&, void(ClientOutcome)>(
      std::move(start), asio::use_awaitable, std::move(request), timeout);
  ClientOutcome outcome = co_await std::move(exchange);
  co_return outcome;
}

}  // namespace

std::optional<HttpClient> HttpClient::create(ClientOptions options) {
  std::string error;
  std::shared_ptr<CurlEngine> engine = CurlEngine::start(error);
  if (!engine) {
    log::get(log::middleware)->debug("HTTP client could not be set up: {}", error);
    return std::nullopt;
  }
  return HttpClient(std::make_shared<Shared>(Shared{options, std::move(engine), {}}));
}

HttpClient HttpClient::with_defaults() {
  if (std::optional<HttpClient> client = create(ClientOptions{})) return *client;
  std::string error;
  // The second start attempt uses empty options; if it fails too, the error text is kept so every
  // later send reports it.
  if (auto engine = CurlEngine::start(error)) return HttpClient(std::make_shared<Shared>(Shared{{}, std::move(engine), {}}));
  return HttpClient(std::make_shared<Shared>(Shared{{}, nullptr, error}));
}

asio::awaitable<ClientOutcome> HttpClient::send(ClientRequest request) const {
  // Not a coroutine itself: the returned awaitable holds the shared state, so
  // it stays valid when this client object goes away first.
  return run_send(shared_, std::move(request));
}

}  // namespace qorn::middleware
