#include "middleware/client_call.hpp"

#include <utility>
#include <vector>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>

#include "middleware/curl_engine.hpp"

namespace qorn::middleware {

namespace asio = boost::asio;

ClientCall::ClientCall(Handler handler, asio::any_io_executor executor, asio::cancellation_slot slot,
                       std::weak_ptr<CurlEngine> engine)
    : handler_(std::move(handler)),
      work_(asio::prefer(std::move(executor), asio::execution::outstanding_work.tracked)),
      slot_(slot),
      engine_(std::move(engine)) {}

void ClientCall::complete(ClientOutcome outcome) {
  // Posting happens under the lock so that a context being destroyed on its
  // own thread (see abandon) never sees a half-finished post.
  std::lock_guard lock(mutex_);
  if (!handler_) return;
  asio::post(work_, [handler = std::move(handler_), slot = slot_, outcome = std::move(outcome)]() mutable {
    // Our cancellation handler refers to this call; it must not fire for a
    // later operation of the same coroutine.
    if (slot.is_connected()) slot.clear();
    std::move(handler)(std::move(outcome));
  });
  work_ = {};
}

ClientCall::Handler ClientCall::abandon() {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // swap, not move assignment: Boost 1.81's any_completion_handler move
    // assignment recurses without end (it forwards its argument as an lvalue
    // to the converting constructor). Keep swap until Boost is upgraded.
    handler.swap(handler_);
    work_ = {};
  }
  if (handler) cancel_transfer();
  return handler;
}

void ClientCall::cancel_transfer() {
  if (auto engine = engine_.lock()) engine->cancel(shared_from_this());
}

namespace {

// Lives in every execution context that awaited the client. When the context
// is destroyed it ends that context's calls still in flight, so no transfer
// outlives the coroutines waiting for it.
class CallRegistry : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit CallRegistry(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}

  void add(const std::shared_ptr<ClientCall>& call) {
    std::lock_guard lock(mutex_);
    std::erase_if(calls_, [](const std::weak_ptr<ClientCall>& c) { return c.expired(); });
    calls_.push_back(call);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<ClientCall>> calls;
    {
      std::lock_guard lock(mutex_);
      calls.swap(calls_);
    }
    std::vector<ClientCall::Handler> dropped;
    for (const auto& weak : calls) {
      if (auto call = weak.lock()) dropped.push_back(call->abandon());
    }
    // Destroying the handlers destroys the waiting coroutines; done here,
    // outside every lock.
    dropped.clear();
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<ClientCall>> calls_;
};

}  // namespace

void track_call_in_context(const std::shared_ptr<ClientCall>& call, const asio::any_io_executor& executor) {
  asio::execution_context& ctx = asio::query(executor, asio::execution::context);
  asio::use_service<CallRegistry>(ctx).add(call);
}

}  // namespace qorn::middleware
