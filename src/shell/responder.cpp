/*
 * Carries out a Responder's answer. resolve turns the value into compact JSON and reject passes
 * the error text, both into the shared State. The State sends the first answer to its sink on the
 * main thread, and it rejects by itself when it is destroyed unanswered.
 */
#include "lib/support/json_output.hpp"
#include "lib/support/log.hpp"
#include "shell/main_thread.hpp"
#include "shell/responder_state.hpp"

namespace qorn::shell {

Responder::State::~State() {
  if (!answered_.exchange(true) && sink_) {
    // A command that forgot to answer would leave the page's promise hanging.
    run_on_main([sink = std::move(sink_)] { sink(false, "command ended without an answer"); });
  }
}

void Responder::State::answer(bool ok, std::string text) {
  // exchange reads the flag and sets it in one atomic step, so when two threads answer at once
  // only one of them gets past.
  if (answered_.exchange(true)) {
    log::get(log::lib)->warn("a command answered twice; the second answer is dropped");
    return;
  }
  if (!sink_) return;
  run_on_main([sink = std::move(sink_), ok, text = std::move(text)]() mutable { sink(ok, std::move(text)); });
}

void Responder::resolve(const Json& value) const {
  if (state_) state_->answer(true, dump_compact(value));
}

void Responder::reject(std::string_view error) const {
  if (state_) state_->answer(false, std::string(error));
}

Responder make_responder(Responder::State::Sink sink) {
  return Responder(std::make_shared<Responder::State>(std::move(sink)));
}

}  // namespace qorn::shell
