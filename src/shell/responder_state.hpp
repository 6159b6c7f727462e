#pragma once
// What stands behind a Responder: the one place its answer goes.

#include <atomic>
#include <functional>
#include <string>

#include "shell/shell.hpp"

namespace qorn::shell {

struct Responder::State {
  // Receives the answer once, on the main thread: ok with the value as JSON
  // text, or not ok with the error text.
  using Sink = std::function<void(bool ok, std::string text)>;

  explicit State(Sink sink) : sink_(std::move(sink)) {}
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The first answer wins; later ones are logged and dropped.
  void answer(bool ok, std::string text);

 private:
  Sink sink_;
  std::atomic<bool> answered_{false};
};

// A responder whose answer goes to `sink`.
Responder make_responder(Responder::State::Sink sink);

}  // namespace qorn::shell
