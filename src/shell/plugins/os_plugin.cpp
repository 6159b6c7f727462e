/*
 * Builds one JSON object from the system's facts and uses it twice: for the frozen page script,
 * and for answering each command by key lookup.
 */
#include "shell/plugins/os_plugin.hpp"

#include "lib/support/json_output.hpp"
#include "shell/plugins/call_args.hpp"

namespace qorn::shell {
namespace {

using Json = nlohmann::json;

Json facts_json(const platform::OsFacts& f) {
  return Json{{"platform", f.platform},
              {"version", f.version},
              {"arch", f.arch},
              {"family", f.family},
              {"os_type", f.os_type},
              {"exe_extension", f.exe_extension},
              {"eol", f.eol},
              {"locale", f.locale ? Json(*f.locale) : Json(nullptr)}};
}

}  // namespace

std::string os_init_script(const platform::OsFacts& facts) {
  // JSON is a JavaScript literal; the facts are the system's, so they are
  // quoted, never spliced in as code.
  return "window.__QORN__.os = Object.freeze(" + dump_compact(facts_json(facts)) + ");";
}

Result<Json> os_command(const platform::OsFacts& facts, std::string_view command) {
  const Json all = facts_json(facts);
  // The command names a key of the facts object, so "arch" answers facts.arch. "eol" is a key, but
  // only the init script offers it, and any other name is refused as not available.
  if (command == "eol" || !all.contains(command)) return make_error(not_available("os", command));
  return all[std::string(command)];
}

std::string OsPlugin::init_script(const AppHandle& /*app*/) const { return os_init_script(facts_); }

bool OsPlugin::handle(PluginCall& call) {
  auto r = os_command(facts_, call.command);
  if (r) {
    call.responder.resolve(*r);
  } else {
    call.responder.reject(r.error());
  }
  return true;
}

std::unique_ptr<Plugin> make_os_plugin() { return std::make_unique<OsPlugin>(platform::os_facts()); }

}  // namespace qorn::shell
