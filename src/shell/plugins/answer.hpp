#pragma once
// How the plug-ins answer the page: a Result becomes resolve or reject, and
// work handed to another thread has one filter that turns an escaping
// exception into a rejection, so no exception leaves a plug-in.

#include <exception>
#include <string>
#include <utility>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"
#include "shell/shell.hpp"

namespace qorn::shell {

inline void answer(const Responder& responder, const Result<nlohmann::json>& result) {
  if (result) {
    responder.resolve(*result);
  } else {
    responder.reject(result.error());
  }
}

// Runs `work` (returning Result<json>) and answers with it.
template <class Work>
void answer_with(const Responder& responder, Work&& work) noexcept {
  try {
    answer(responder, std::forward<Work>(work)());
  } catch (const std::exception& e) {
    responder.reject(std::string("internal error: ") + e.what());
  } catch (...) {
    responder.reject("internal error");
  }
}

// Blocking work (files, processes) runs on the blocking pool, never on the
// GTK main thread; the responder posts the answer back there.
template <class Work>
void answer_on_pool(const AppHandle& app, Responder responder, Work work) {
  boost::asio::post(app.blocking_pool(), [responder = std::move(responder), work = std::move(work)]() mutable {
    answer_with(responder, work);
  });
}

}  // namespace qorn::shell
