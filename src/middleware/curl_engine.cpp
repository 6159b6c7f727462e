/*
 * Runs every transfer of the HTTP client on one network thread. It uses a curl multi handle driven
 * by an Asio io_context. submit and cancel only post work to that context. begin adds a
 * CurlTransfer's easy handle to the multi handle. curl's socket callback makes watch and arm start
 * descriptor waits, and its timer callback arms one steady_timer. Both lead to act, which calls
 * curl_multi_socket_action and hands finished transfers through collect_done and finish to their
 * ClientCall. The sockets and active maps are touched only on that thread.
 */
#include "middleware/curl_engine.hpp"

#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <curl/curl.h>

#include "lib/support/log.hpp"
#include "middleware/client_call.hpp"
#include "middleware/curl_transfer.hpp"

namespace qorn::middleware {

namespace asio = boost::asio;

namespace {

bool global_init_ok() {
  // A function-local static is initialised once, so curl_global_init runs at most once per
  // process, and a failure is remembered for every later start.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// curl owns the socket; the descriptor only waits on it and must never close
// it, so it is released (not closed) when curl is done with the socket.
struct SocketWatch {
  // The descriptor starts unassigned; watch assigns curl's socket to it.
  SocketWatch(asio::io_context& ctx, curl_socket_t s) : fd(s), descriptor(ctx) {}
  ~SocketWatch() {
    if (descriptor.is_open()) descriptor.release();
  }
  curl_socket_t fd;
  asio::posix::stream_descriptor descriptor;
  // The flags from curl's latest socket callback for this socket.
  int wanted = 0;  // CURL_POLL_IN / OUT / INOUT
  // reading and writing are true while a wait of that kind is pending, so arm never starts a
  // second one.
  bool reading = false;
  bool writing = false;
  // Set when curl drops the socket, so wait handlers that still hold this watch stop instead of
  // acting.
  bool gone = false;
};

struct Active {
  // Owns the transfer, and through it the easy handle, while the handle is in the multi handle.
  std::unique_ptr<CurlTransfer> transfer;
  std::shared_ptr<ClientCall> call;
};

}  // namespace

struct CurlEngine::Core {
  // The concurrency hint of 1 matches the single thread that runs this context.
  asio::io_context ctx{1};
  // Keeps ctx.run from returning while no transfer is active; the engine's destructor resets it.
  asio::executor_work_guard<asio::io_context::executor_type> keep_running{ctx.get_executor()};
  asio::steady_timer timer{ctx};
  CURLM* multi = nullptr;
  // Only TLS sessions need a share: a multi handle already pools connections
  // and DNS answers for all its transfers. Every transfer runs on this one
  // thread, so the share needs no locks.
  CURLSH* share = nullptr;
  // Held by shared_ptr so pending wait handlers keep a watch alive after it is erased from the
  // map.
  std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets;
  // Keyed by easy handle because curl's completion messages name only the handle.
  std::unordered_map<CURL*, Active> active;
  std::thread thread;

  // Runs after the network thread is joined. Each transfer still running is removed from the multi
  // handle and its call completed with a shutdown error, before the easy handles are freed and the
  // multi handle is cleaned up.
  ~Core() {
    for (auto& [easy, a] : active) {
      curl_multi_remove_handle(multi, easy);
      a.call->complete(ClientOutcome{std::nullopt, {ClientError::Phase::transport, "HTTP client shut down"}});
    }
    active.clear();
    if (multi != nullptr) curl_multi_cleanup(multi);  // closes pooled connections
    if (share != nullptr) curl_share_cleanup(share);
    sockets.clear();
  }

  void run() {
    // A throwing handler must not end the thread that every client relies on.
    for (;;) {
      try {
        ctx.run();
        return;
      } catch (const std::exception& e) {
        log::get(log::middleware)->error("HTTP client network thread: {}", e.what());
      }
    }
  }

  // Static trampolines for curl's C callbacks. self is the Core given as SOCKETDATA or TIMERDATA,
  // and 0 tells curl the callback worked.
  static int on_socket(CURL*, curl_socket_t s, int what, void* self, void*) {
    static_cast<Core*>(self)->watch(s, what);
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* self) {
    static_cast<Core*>(self)->set_timer(timeout_ms);
    return 0;
  }

  void watch(curl_socket_t s, int what) {
    if (what == CURL_POLL_REMOVE) {
      if (auto found = sockets.find(s); found != sockets.end()) {
        found->second->gone = true;
        // Releasing rather than closing leaves curl's socket open while cancelling the waits.
        found->second->descriptor.release();  // ends pending waits with operation_aborted
        sockets.erase(found);
      }
      return;
    }
    // operator[] adds an empty entry the first time curl mentions a socket.
    std::shared_ptr<SocketWatch>& w = sockets[s];
    if (!w) {
      w = std::make_shared<SocketWatch>(ctx, s);
      boost::system::error_code ec;
      w->descriptor.assign(s, ec);
      if (ec) {
        // curl's own time limit still ends the transfer.
        log::get(log::middleware)->error("HTTP client cannot watch socket {}: {}", s, ec.message());
        sockets.erase(s);
        return;
      }
    }
    // Waits for events no longer wanted are not cancelled; their handlers see the cleared flag and
    // return.
    w->wanted = what;
    arm(w);
  }

  // With CURL_POLL_INOUT both a read wait and a write wait are started. Each handler re-arms
  // itself only if curl did not drop the socket during act.
  void arm(const std::shared_ptr<SocketWatch>& w) {
    if ((w->wanted & CURL_POLL_IN) && !w->reading) {
      w->reading = true;
      w->descriptor.async_wait(asio::posix::descriptor_base::wait_read, [this, w](boost::system::error_code ec) {
        w->reading = false;
        if (ec || w->gone || !(w->wanted & CURL_POLL_IN)) return;
        act(w->fd, CURL_CSELECT_IN);
        if (!w->gone) arm(w);
      });
    }
    if ((w->wanted & CURL_POLL_OUT) && !w->writing) {
      w->writing = true;
      w->descriptor.async_wait(asio::posix::descriptor_base::wait_write, [this, w](boost::system::error_code ec) {
        w->writing = false;
        if (ec || w->gone || !(w->wanted & CURL_POLL_OUT)) return;
        act(w->fd, CURL_CSELECT_OUT);
        if (!w->gone) arm(w);
      });
    }
  }

  void set_timer(long timeout_ms) {
    if (timeout_ms < 0) {
      // curl passes -1 when it wants no timer at all.
      timer.cancel();
      return;
    }
    // Even a zero time-out is run from the loop: curl must not be re-entered
    // from inside its own callback.
    timer.expires_after(std::chrono::milliseconds(timeout_ms));
    timer.async_wait([this](boost::system::error_code ec) {
      // CURL_SOCKET_TIMEOUT with no events tells curl that its time-out has come.
      if (!ec) act(CURL_SOCKET_TIMEOUT, 0);
    });
  }

  void act(curl_socket_t s, int events) {
    int running = 0;
    // The running count is not used; completions are read from curl's message queue instead.
    curl_multi_socket_action(multi, s, events, &running);
    collect_done();
  }

  void collect_done() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      // Only CURLMSG_DONE messages end a transfer; any other kind is skipped.
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      const CURLcode code = msg->data.result;
      finish(easy, code);
    }
  }

  void finish(CURL* easy, CURLcode code) {
    auto found = active.find(easy);
    // A transfer already cancelled through end has no entry, so its call is not completed twice.
    if (found == active.end()) return;
    // The entry is moved out before the erase. The handle is removed from the multi handle before
    // the call completes, and the transfer (with its easy handle) is destroyed only when this
    // scope ends.
    Active a = std::move(found->second);
    active.erase(found);
    curl_multi_remove_handle(multi, easy);
    a.call->complete(a.transfer->finish(code));
  }

  void begin(std::shared_ptr<ClientCall> call, const ClientRequest& request,
             std::optional<std::chrono::milliseconds> timeout) {
    ClientError error;
    std::unique_ptr<CurlTransfer> transfer = CurlTransfer::make(request, timeout, share, error);
    // A request rejected while building the transfer completes at once and never reaches curl.
    if (!transfer) {
      call->complete(ClientOutcome{std::nullopt, std::move(error)});
      return;
    }
    CURL* easy = transfer->easy();
    const CURLMcode rc = curl_multi_add_handle(multi, easy);
    if (rc != CURLM_OK) {
      call->complete(ClientOutcome{std::nullopt, {ClientError::Phase::transport, curl_multi_strerror(rc)}});
      // On this return the transfer is destroyed, which frees its easy handle.
      return;
    }
    active.emplace(easy, Active{std::move(transfer), std::move(call)});
  }

  void end(const std::shared_ptr<ClientCall>& call) {
    // A linear search by call. If the call already finished there is no entry and nothing happens.
    for (auto it = active.begin(); it != active.end(); ++it) {
      if (it->second.call != call) continue;
      CURL* easy = it->first;
      Active a = std::move(it->second);
      active.erase(it);
      curl_multi_remove_handle(multi, easy);
      a.call->complete(ClientOutcome{std::nullopt, {ClientError::Phase::transport, "Operation cancelled"}});
      return;
    }
  }
};

std::shared_ptr<CurlEngine> CurlEngine::start(std::string& error) {
  if (!global_init_ok()) {
    error = "curl_global_init failed";
    return nullptr;
  }
  auto core = std::make_unique<Core>();
  core->multi = curl_multi_init();
  core->share = curl_share_init();
  // On this return core is destroyed, and Core's destructor cleans up whichever handle was
  // created.
  if (core->multi == nullptr || core->share == nullptr) {
    error = "curl multi or share handle could not be created";
    return nullptr;
  }
  // Only TLS sessions are shared.
  curl_share_setopt(core->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_multi_setopt(core->multi, CURLMOPT_SOCKETFUNCTION, &Core::on_socket);
  // core.get() stays valid after the move into the engine, because Core lives on the heap behind
  // the unique_ptr.
  curl_multi_setopt(core->multi, CURLMOPT_SOCKETDATA, core.get());
  curl_multi_setopt(core->multi, CURLMOPT_TIMERFUNCTION, &Core::on_timer);
  curl_multi_setopt(core->multi, CURLMOPT_TIMERDATA, core.get());
  try {
    // std::thread throws when no thread can be started; core is then destroyed with no thread
    // running.
    core->thread = std::thread([c = core.get()] { c->run(); });
  } catch (const std::exception& e) {
    error = std::string("HTTP client thread could not be started: ") + e.what();
    return nullptr;
  }
  // The constructor is private, so the engine is made with new rather than make_shared.
  return std::shared_ptr<CurlEngine>(new CurlEngine(std::move(core)));
}

CurlEngine::CurlEngine(std::unique_ptr<Core> core) : core_(std::move(core)) {}

CurlEngine::~CurlEngine() {
  // Dropping the guard and stopping the context makes run return even with waits and the timer
  // pending.
  core_->keep_running.reset();
  core_->ctx.stop();
  if (core_->thread.get_id() == std::this_thread::get_id()) {
    // Only reachable if the network thread itself dropped the last client; it
    // cannot join itself or destroy the loop it runs in, so the loop is left
    // to end with the process.
    core_->thread.detach();
    (void)core_.release();
    return;
  }
  // Joining before core_ is destroyed means Core's destructor runs with no handler active on it.
  core_->thread.join();
}

void CurlEngine::submit(std::shared_ptr<ClientCall> call, ClientRequest request,
                        std::optional<std::chrono::milliseconds> timeout) {
  Core* c = core_.get();
  // The request is moved into the posted handler, so curl is touched only on the network thread.
  asio::post(c->ctx, [c, call = std::move(call), request = std::move(request), timeout]() mutable {
    c->begin(std::move(call), request, timeout);
  });
}

void CurlEngine::cancel(std::shared_ptr<ClientCall> call) {
  Core* c = core_.get();
  // A cancel for a call that already completed finds no entry in end and does nothing.
  asio::post(c->ctx, [c, call = std::move(call)] { c->end(call); });
}

}  // namespace qorn::middleware
