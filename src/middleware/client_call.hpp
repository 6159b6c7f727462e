#pragma once
// One awaited exchange of the HTTP client, as seen from both sides: the
// coroutine that waits (on its own executor) and the network thread that runs
// the transfer. Whichever side ends the call first wins; the other finds the
// handler gone and does nothing.

#include <memory>
#include <mutex>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "middleware/http_client.hpp"

namespace qorn::middleware {

class CurlEngine;

class ClientCall : public std::enable_shared_from_this<ClientCall> {
 public:
  using Handler = boost::asio::any_completion_handler<void(ClientOutcome)>;

  // `handler` is resumed on `executor`, which is kept busy (tracked work) until
  // then, so its io_context does not run out of work while the transfer runs.
  ClientCall(Handler handler, boost::asio::any_io_executor executor, boost::asio::cancellation_slot slot,
             std::weak_ptr<CurlEngine> engine);
  ClientCall(const ClientCall&) = delete;
  ClientCall& operator=(const ClientCall&) = delete;

  // From any thread: posts the outcome to the waiting coroutine. Only the
  // first call (of complete or abandon) has an effect.
  void complete(ClientOutcome outcome);

  // The waiting side's execution context is shutting down: takes the handler
  // out without running it (the caller destroys it outside any lock) and asks
  // the network thread to end the transfer.
  Handler abandon();

  // Asks the network thread to end the transfer (cancellation signal).
  void cancel_transfer();

 private:
  std::mutex mutex_;
  Handler handler_;
  boost::asio::any_io_executor work_;
  boost::asio::cancellation_slot slot_;
  std::weak_ptr<CurlEngine> engine_;
};

// Registers the call with the execution context of its executor, so that
// destroying that context abandons it (see ClientCall::abandon).
void track_call_in_context(const std::shared_ptr<ClientCall>& call, const boost::asio::any_io_executor& executor);

}  // namespace qorn::middleware
