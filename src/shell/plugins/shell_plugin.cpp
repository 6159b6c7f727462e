/*
 * Routes the shell plug-in's calls. "open" checks its target through shell_open_target and hands
 * it to the injected opener on a pool thread. "execute" and "spawn" share run, which reads the
 * program, its arguments and the sidecar flag, refuses unsupported options, checks the program
 * against the call's scope and starts only sidecar programs. After start the child is released.
 * Execute then awaits the collected output in a coroutine and answers once, while spawn answers
 * the pid at once and forwards each event to the page under an event name. Any other command is
 * rejected as not available.
 */
#include "shell/plugins/shell_plugin.hpp"

#include "platform/open.hpp"
#include "shell/event_registry.hpp"
#include "shell/plugins/answer.hpp"
#include "shell/plugins/call_args.hpp"
#include "shell/plugins/shell_rules.hpp"
#include "shell/plugins/shell_run.hpp"

namespace qorn::shell {
namespace {

using Json = nlohmann::json;

// An absent or null "args" means no arguments, and a single string means one argument, so "-v"
// becomes ["-v"]. Anything else must be a list of texts, and that read's error is passed through.
Result<std::vector<std::string>> program_args(const CallArgs& args) {
  const Json& v = args.raw("args");
  if (v.is_null()) return std::vector<std::string>{};
  if (v.is_string()) return std::vector<std::string>{v.get<std::string>()};
  return args.texts("args");
}

// The sidecar facility starts the program with the application's own
// folder and environment; options that would change them are refused
// rather than silently ignored.
Status supported_options(const CallArgs& args) {
  // An empty object or empty string counts as unset, so default options pass. Any other value for
  // cwd or env fails, naming "options.cwd" or "options.env".
  for (const char* key : {"cwd", "env"}) {
    const Json& v = args.option(key);
    if (!v.is_null() && !(v.is_object() && v.empty()) && !(v.is_string() && v.get<std::string>().empty())) {
      return args.invalid(std::string("options.") + key, "is not supported for sidecar programs");
    }
  }
  const Json& enc = args.option("encoding");
  // The comparison is exact, so only "utf-8" and "utf8" pass; "UTF-8" is refused.
  if (!enc.is_null() && !(enc.is_string() && (enc == "utf-8" || enc == "utf8"))) {
    return args.invalid("options.encoding", "only utf-8 is supported");
  }
  return {};
}

// A coroutine's parameters live in its frame; a capturing lambda's would not.
boost::asio::awaitable<void> execute_and_answer(SidecarEvents events, Responder responder) {
  // collect_output returns only when the child terminates or its event stream closes. answer then
  // resolves or rejects the responder with that result.
  auto result = co_await collect_output(std::move(events));
  answer(responder, result);
}

}  // namespace

// "path" is required and "with" must be absent or null. The target must pass the default open rule
// and is returned unchanged; a refusal names the target.
Result<std::string> shell_open_target(const Json& json_args) {
  const CallArgs args("open", json_args);
  auto target = args.text("path");
  if (!target) return target;
  if (!args.raw("with").is_null()) return args.invalid("with", "opening with a named program is not supported");
  if (!default_open_rule_accepts(*target)) {
    return make_error("Not allowed to open " + *target + ": only mailto:, tel:, http and https links are opened");
  }
  return target;
}

ShellPlugin::ShellPlugin(Opener opener) : opener_(std::move(opener)) {}

// Returns true for every command, so this plug-in claims each call routed to it, rejecting unknown
// commands rather than passing them on.
bool ShellPlugin::handle(PluginCall& call) {
  if (call.command == "open") {
    open(call);
  } else if (call.command == "execute" || call.command == "spawn") {
    run(call, call.command == "execute");
  } else {
    call.responder.reject(not_available("shell", call.command));
  }
  return true;
}

void ShellPlugin::open(PluginCall& call) {
  auto target = shell_open_target(call.args);
  if (!target) {
    call.responder.reject(target.error());
    return;
  }
  // Starting the handler is a process start: off the main thread.
  answer_on_pool(call.app, call.responder, [opener = opener_, target = std::move(*target)]() -> Result<Json> {
    if (auto st = opener(target); !st) return std::move(st).take_error();
    return Json(nullptr);
  });
}

void ShellPlugin::run(PluginCall& call, bool collect) {
  const CallArgs args(call.command, call.args);
  auto program = args.text("program");
  auto list = program_args(args);
  auto sidecar = args.option_flag("sidecar", false);
  // All three reads happen before any is checked, and the first failure in the order program,
  // args, sidecar is the one reported.
  if (!program || !list || !sidecar) {
    call.responder.reject(!program ? program.error() : !list ? list.error() : sidecar.error());
    return;
  }
  // The order decides the message. A program the scope does not admit gets the scope refusal even
  // when it is not a sidecar. Only a scope-admitted program with sidecar false reaches the "only
  // sidecar" refusal.
  if (auto st = supported_options(args); !st) return call.responder.reject(st.error());
  if (auto st = check_program(call.scope, *program, *sidecar, *list); !st) return call.responder.reject(st.error());
  if (!*sidecar) return call.responder.reject("only sidecar programs can be run by this shell: " + *program);
  auto event_name = args.optional_text("event");
  if (!event_name) return call.responder.reject(event_name.error());
  if (*event_name && !valid_event_name(**event_name)) {
    return call.responder.reject(args.invalid("event", "an event name holds letters, digits and \"-/:_\"").message);
  }

  // Only the last path component of the program name is started, so "binaries/stream" starts
  // "stream".
  auto started = call.app.sidecar(sidecar_file_name(*program)).args(*list).spawn();
  if (!started) return call.responder.reject(started.error());
  SidecarRun run = std::move(*started);
  // The pid is read before release and later names the default event.
  const int pid = run.child.pid();
  // Nothing is written to the child, and it is never killed: closing its
  // input and letting go is all the page can ask for.
  run.child.release();
  if (collect) {
    call.app.spawn(execute_and_answer(std::move(run.events), call.responder));
    return;
  }
  // With no "event", pid 4321 gives events named "shell-child-4321".
  const std::string name = event_name->value_or("shell-child-" + std::to_string(pid));
  call.responder.resolve(pid);
  // The emitter holds copies of the app handle and the name. forward_events stops after the
  // Terminated event.
  call.app.spawn(forward_events(std::move(run.events), [app = call.app, name](const Json& payload) { app.emit(name, payload); }));
}

std::unique_ptr<Plugin> make_shell_plugin() {
  return std::make_unique<ShellPlugin>([](std::string_view target) { return platform::open_with_default_handler(target); });
}

}  // namespace qorn::shell
