// The app plug-in: what the page may ask about the application itself.
#include <fmt/format.h>

#include "shell/app_core.hpp"
#include "shell/plugins/core_plugins.hpp"

namespace qorn::shell {
namespace {

// App-level events ("back-button" and the like) come from mobile systems;
// their listeners are kept under this prefix so they never meet page events.
constexpr std::string_view kAppEventPrefix = "app-listener:";

class AppPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }

  bool handle(PluginCall& call) override {
    const Context& ctx = call.app.context();
    const auto& c = call.command;
    if (c == "version") return resolve_call(call, std::string(ctx.package.version));
    if (c == "name") return resolve_call(call, std::string(ctx.package.name));
    if (c == "identifier") return resolve_call(call, std::string(ctx.config.identifier));
    if (c == "shell_version") return resolve_call(call, std::string(kShellVersion));
    // Not installed from a package this build knows of.
    if (c == "bundle_type") return resolve_call(call, nullptr);
    if (c == "supports_multiple_windows") return resolve_call(call, true);
    if (c == "register_listener") return register_listener(call);
    if (c == "remove_listener") return remove_listener(call);
    return false;
  }

 private:
  static bool register_listener(PluginCall& call) {
    auto event = json_arg<std::string>(call.args, call.command, "event");
    auto handler = json_arg<std::uint64_t>(call.args, call.command, "handler");
    if (!event) return reject_call(call, event.error());
    if (!handler) return reject_call(call, handler.error());
    if (!valid_event_name(*event)) return reject_call(call, fmt::format("invalid app event name {}", *event));
    const auto id =
        call.app.core()->events().listen_page(std::string(kAppEventPrefix) + *event, call.window_label, *handler);
    return resolve_call(call, id);
  }

  static bool remove_listener(PluginCall& call) {
    auto event = json_arg<std::string>(call.args, call.command, "event");
    auto id = json_arg<std::uint64_t>(call.args, call.command, "id");
    if (!event) return reject_call(call, event.error());
    if (!id) return reject_call(call, id.error());
    call.app.core()->events().unlisten_page(std::string(kAppEventPrefix) + *event, call.window_label, *id);
    return resolve_call(call, nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace qorn::shell
