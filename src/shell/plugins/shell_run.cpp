/*
 * Consumes a sidecar's event stream in one of two ways. collect_output gathers stdout and stderr
 * until Terminated and returns one JSON result. forward_events turns each event into JSON through
 * event_json and hands it to a callback until Terminated. Both use termination, so the code and
 * signal fields look alike in either form.
 */
#include "shell/plugins/shell_run.hpp"

#include <type_traits>
#include <variant>

#include "lib/support/debug_form.hpp"

namespace qorn::shell {
namespace {

using Json = nlohmann::json;

Json termination(const Terminated& t) {
  // Each of code and signal is null when its optional is empty.
  return Json{{"code", t.code ? Json(*t.code) : Json(nullptr)}, {"signal", t.signal ? Json(*t.signal) : Json(nullptr)}};
}

Json event_json(const SidecarEvent& event) {
  return std::visit(
      [](const auto& e) -> Json {
        using T = std::decay_t<decltype(e)>;
        // Line bytes go through utf8_lossy, so output that is not valid UTF-8 still becomes JSON
        // text.
        if constexpr (std::is_same_v<T, StdoutLine>) return Json{{"event", "Stdout"}, {"payload", utf8_lossy(e.bytes)}};
        if constexpr (std::is_same_v<T, StderrLine>) return Json{{"event", "Stderr"}, {"payload", utf8_lossy(e.bytes)}};
        if constexpr (std::is_same_v<T, ProcessError>) return Json{{"event", "Error"}, {"payload", e.message}};
        if constexpr (std::is_same_v<T, Terminated>) return Json{{"event", "Terminated"}, {"payload", termination(e)}};
      },
      event);
}

}  // namespace

boost::asio::awaitable<Result<Json>> collect_output(SidecarEvents events) {
  // The fallback message is the error when the stream closes before any Terminated or
  // ProcessError.
  std::string out, err, last_error = "the program ended without reporting how";
  std::size_t total = 0;
  bool too_much = false;
  while (auto event = co_await events.next()) {
    // Terminated ends collection at once; any later events stay unread.
    if (const auto* t = std::get_if<Terminated>(&*event)) {
      if (too_much) co_return make_error("the program's output exceeds 64 MiB");
      Json result = termination(*t);
      result["stdout"] = utf8_lossy(out);
      result["stderr"] = utf8_lossy(err);
      co_return result;
    }
    // A process error does not end collection. Only its message is kept, and a later one replaces
    // an earlier one.
    if (const auto* e = std::get_if<ProcessError>(&*event)) {
      last_error = e->message;
      continue;
    }
    const std::string& bytes =
        std::holds_alternative<StdoutLine>(*event) ? std::get<StdoutLine>(*event).bytes : std::get<StderrLine>(*event).bytes;
    // The limit counts stdout and stderr together. The line that crosses 64 MiB and every line
    // after it are dropped, and the call then fails at termination rather than answering truncated
    // output.
    total += bytes.size();
    // Keep reading to the end so the program is not blocked on a full pipe,
    // but hold no more.
    if (total > kExecuteMaxOutputBytes) {
      too_much = true;
      continue;
    }
    (std::holds_alternative<StdoutLine>(*event) ? out : err) += bytes;
  }
  // Reached only when the stream closes without a Terminated event.
  co_return make_error(last_error);
}

boost::asio::awaitable<void> forward_events(SidecarEvents events, std::function<void(const Json&)> emit) {
  while (auto event = co_await events.next()) {
    // Terminated is emitted before the loop breaks, so it is the last event the page sees.
    emit(event_json(*event));
    if (std::holds_alternative<Terminated>(*event)) break;
  }
}

}  // namespace qorn::shell
