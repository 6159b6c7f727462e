#pragma once
// The shell plug-in: "plugin:shell|open" under its own open rule, and
// "execute" / "spawn" of the sidecar programs the call's scope admits.
//
// Arguments and results (JSON):
//   open    {"path": text, "with"?: null} -> null. Naming a program to open
//           with is not offered.
//   execute {"program": "binaries/stream", "args"?: [text] | text,
//            "options": {"sidecar": true}}
//           -> {"code", "signal", "stdout", "stderr"} once the program ends
//   spawn   same arguments, plus "event"?: text -> the child's pid at once;
//           its output then reaches the page as events named `event`
//           (default "shell-child-<pid>"; listen before spawning, or pass
//           your own name), payloads as in shell_run.hpp.
// The children are released, never killed. Only sidecars run: the
// capability grants no other program.

#include <functional>
#include <memory>
#include <string_view>

#include "lib/support/result.hpp"
#include "shell/plugin.hpp"

namespace qorn::shell {

class ShellPlugin final : public Plugin {
 public:
  // Hands a target to the system; tests pass their own.
  using Opener = std::function<Status(std::string_view target)>;
  explicit ShellPlugin(Opener opener);
  std::string_view name() const override { return "shell"; }
  bool handle(PluginCall& call) override;

 private:
  void open(PluginCall& call);
  void run(PluginCall& call, bool collect);
  Opener opener_;
};

// With the system's default handler as opener.
std::unique_ptr<Plugin> make_shell_plugin();

// What open accepts and hands on, without starting anything: the target,
// or the refusal text.
Result<std::string> shell_open_target(const nlohmann::json& args);

}  // namespace qorn::shell
