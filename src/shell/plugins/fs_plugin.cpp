/*
 * Refuses at once a command this build does not offer, runs each other command through
 * run_fs_command on the blocking pool, and answers the page with its result.
 */
#include "shell/plugins/fs_plugin.hpp"

#include "shell/plugins/answer.hpp"
#include "shell/plugins/call_args.hpp"
#include "shell/plugins/fs_commands.hpp"

namespace qorn::shell {

bool FsPlugin::handle(PluginCall& call) {
  if (!fs_offers(call.command)) {
    call.responder.reject(not_available("fs", call.command));
    return true;
  }
  // The task holds its own copies of the call's fields, not references into the call.
  answer_on_pool(call.app, call.responder,
                 [app = call.app, command = call.command, args = std::move(call.args), scope = std::move(call.scope)] {
                   return run_fs_command(app.path(), command, args, scope);
                 });
  return true;
}

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace qorn::shell
