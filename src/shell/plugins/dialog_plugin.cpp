/*
 * Routes the dialog plug-in's open, save and message commands. Arguments are parsed on the calling
 * thread, and a bad shape is rejected at once. A good request is posted to the main loop, where
 * the GTK dialog is shown, and the answer later reaches the page through the responder captured in
 * done.
 */
#include "shell/plugins/dialog_plugin.hpp"

#include "shell/plugins/answer.hpp"
#include "shell/plugins/call_args.hpp"
#include "shell/plugins/dialog_gtk.hpp"
#include "shell/plugins/dialog_request.hpp"

namespace qorn::shell {

bool DialogPlugin::handle(PluginCall& call) {
  // The responder is copied into the callback, so it outlives this call until the user answers.
  const auto done = [responder = call.responder](Result<nlohmann::json> r) { answer(responder, r); };
  if (call.command == "open" || call.command == "save") {
    auto request = parse_file_dialog(call.command, call.args);
    if (!request) {
      call.responder.reject(request.error());
      return true;
    }
    // Queued rather than run in place: GTK objects are touched only from
    // the main loop, whatever thread the call arrived on.
    call.app.post_main([request = std::move(*request), done] { show_file_dialog(request, done); });
  } else if (call.command == "message") {
    auto request = parse_message(call.args);
    if (!request) {
      call.responder.reject(request.error());
      return true;
    }
    call.app.post_main([request = std::move(*request), done] { show_message_dialog(request, done); });
  } else {
    call.responder.reject(not_available("dialog", call.command));
  }
  // True for every command, unknown ones included, since each is answered or rejected here.
  return true;
}

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace qorn::shell
