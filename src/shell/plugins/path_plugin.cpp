#include "shell/plugins/path_plugin.hpp"

#include "shell/plugins/answer.hpp"
#include "shell/plugins/path_commands.hpp"

namespace qorn::shell {

std::string PathPlugin::init_script(const AppHandle& /*app*/) const {
  return "window.__QORN__.path = Object.freeze({sep: \"/\", delimiter: \":\"});";
}

bool PathPlugin::handle(PluginCall& call) {
  // Text work and folder look-ups only: cheap enough for the main thread.
  answer_with(call.responder, [&] { return run_path_command(call.app.path(), call.command, call.args); });
  return true;
}

std::unique_ptr<Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace qorn::shell
