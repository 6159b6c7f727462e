#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qorn::shell {

// The name of the script message handler the page posts its calls to.
inline constexpr const char* kBridgeHandlerName = "qorn";

// A fresh random token for one run of the application.
std::string new_bridge_token();

// The script run in the top frame of every page before its own:
// window.__QORN__ with invoke(cmd, args) -> Promise, the event functions,
// then each plug-in's script (one failing does not stop the others). Every
// call it posts carries `token`.
std::string bridge_script(const std::vector<std::string>& plugin_scripts, std::string_view token);

// A script that hands an event to the page callback `handler`.
std::string event_delivery_script(std::uint64_t handler, std::string_view event, std::uint64_t id,
                                  std::string_view payload_json);

}  // namespace qorn::shell
