/*
 * Routes one page call from a window to whatever answers it. dispatch_call first decides whether
 * the page's origin is local. Then, inside guarded, it hands a "plugin:" command to
 * dispatch_plugin, which runs the capability check and then the named plug-in. Any other name goes
 * to the program's invoke handler, which only local pages may reach. Each refusal and each caught
 * exception becomes a rejection on the responder, so nothing thrown here leaves dispatch_call.
 */
#include "shell/dispatch.hpp"

#include <fmt/format.h>

#include "lib/support/log.hpp"
#include "shell/app_core.hpp"
#include "shell/capability.hpp"
#include "shell/origin.hpp"
#include "shell/window.hpp"

namespace qorn::shell {
namespace {

// The one filter at this edge: nothing a command throws reaches GTK.
template <class Fn>
void guarded(std::string_view command, const Responder& responder, Fn&& fn) {
  // Both catch arms log the failure and reject with the same text, so the page learns of it and
  // the log records it; the catch-all also covers throws of non-exception types.
  try {
    fn();
  } catch (const std::exception& e) {
    log::get(log::lib)->error("command {} failed: {}", command, e.what());
    responder.reject(fmt::format("command {} failed: {}", command, e.what()));
  } catch (...) {
    log::get(log::lib)->error("command {} failed", command);
    responder.reject(fmt::format("command {} failed", command));
  }
}

void dispatch_plugin(AppCore& core, std::string_view window_label, bool local, const PluginCommand& target,
                     PageCall& call, const Responder& responder) {
  // check_call receives the local flag as well as the window, so the granted scope can depend on
  // where the page came from; an error result carries the refusal text sent to the page.
  auto scope = check_call(core.context().capability, target.plugin, target.command, window_label, local);
  if (!scope) {
    responder.reject(scope.error());
    return;
  }
  Plugin* plugin = core.plugin(target.plugin);
  if (plugin == nullptr) {
    responder.reject(fmt::format("plugin {} not found", target.plugin));
    return;
  }
  // The arguments and the resolved scope are moved into the call, and the plug-in gets the window
  // label as an owned string.
  PluginCall pc{target.command,    std::move(call.args), std::string(window_label),
                std::move(*scope), core.handle(),        responder};
  // A false return means the plug-in received the call but has no command of that name.
  if (!plugin->handle(pc)) {
    // Granted, but this shell has no such command.
    responder.reject(fmt::format("{} is not available in this build", call.command));
  }
}

}  // namespace

void dispatch_call(AppCore& core, std::string_view window_label, std::string_view page_url, PageCall call,
                   Responder responder) {
  // Computed once, before any routing, from the page URL and the development server URL.
  const bool local = is_local_origin(page_url, core.dev_url());
  log::get(log::lib)->debug("page call {} from window {}", call.command, window_label);
  // An owned copy of the name, held apart from `call`, whose args are moved out during dispatch;
  // the guard and the refusal texts use it.
  const std::string command = call.command;
  guarded(command, responder, [&] {
    if (const auto target = split_plugin_command(call.command)) {
      dispatch_plugin(core, window_label, local, *target, call, responder);
      return;
    }
    // The program's commands are outside the capability, but they move and
    // create folders: a page from elsewhere that ended up in the window
    // must not reach them either.
    if (!local) {
      responder.reject(fmt::format("Command {} not allowed from origin {}", command, url_origin(page_url)));
      return;
    }
    Invoke invoke{call.command, std::move(call.args), std::string(window_label), core.handle(), responder};
    const auto& handler = core.invoke_handler();
    // An unset handler and a handler that declines the call both give the same "not found"
    // rejection.
    if (!handler || !handler(invoke)) responder.reject(fmt::format("Command {} not found", command));
  });
}

void dispatch_page_call(AppCore& core, const Window& window, PageCall call, Responder responder) {
  dispatch_call(core, window.label(), window.page_url(), std::move(call), std::move(responder));
}

}  // namespace qorn::shell
