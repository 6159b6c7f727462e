#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qorn::shell {

// The name of the script message handler the page posts its calls to.
inline constexpr const char* kBridgeHandlerName = "qorn";

// The script run in every page before its own: window.__QORN__ with
// invoke(cmd, args) -> Promise, the event functions, then each plug-in's
// script (one failing does not stop the others).
std::string bridge_script(const std::vector<std::string>& plugin_scripts);

// A script that hands an event to the page callback `handler`.
std::string event_delivery_script(std::uint64_t handler, std::string_view event, std::uint64_t id,
                                  std::string_view payload_json);

}  // namespace qorn::shell
