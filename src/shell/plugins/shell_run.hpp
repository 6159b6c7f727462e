#pragma once
// Turning a sidecar's ordered events into what the page sees: the collected
// result of `execute`, or the stream of `spawn` events.

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"
#include "shell/sidecar.hpp"

namespace qorn::shell {

// Output beyond this is refused rather than held: a runaway program must not
// take the application's memory with it.
inline constexpr std::size_t kExecuteMaxOutputBytes = 64u << 20;

// {"code": number|null, "signal": number|null, "stdout": text, "stderr": text}
// once the program has terminated. A receiver that closes without a
// termination fails with the last process error seen.
boost::asio::awaitable<Result<nlohmann::json>> collect_output(SidecarEvents events);

// Each event as {"event": "Stdout"|"Stderr", "payload": line text},
// {"event": "Error", "payload": text} or
// {"event": "Terminated", "payload": {"code", "signal"}}, in order.
boost::asio::awaitable<void> forward_events(SidecarEvents events, std::function<void(const nlohmann::json&)> emit);

}  // namespace qorn::shell
