#pragma once
// A shell plug-in: a named group of page commands ("plugin:fs|exists") plus an
// optional script injected into every page before its own scripts.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/capability.hpp"
#include "shell/shell.hpp"

namespace qorn::shell {

// One call of a plug-in command, after the capability check passed.
struct PluginCall {
  std::string command;  // "exists"
  nlohmann::json args;
  std::string window_label;
  ResolvedScope scope;
  AppHandle app;
  Responder responder;
};

// For handle(): answer the call and report it handled.
inline bool resolve_call(const PluginCall& call, const nlohmann::json& value) {
  call.responder.resolve(value);
  return true;
}
inline bool reject_call(const PluginCall& call, std::string_view error) {
  call.responder.reject(error);
  return true;
}

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;  // "fs"
  // Once, on the main thread, before the setup hook.
  virtual void setup(AppHandle& /*app*/) {}
  // Script run in the page before its own (window.__QORN__ is defined).
  virtual std::string init_script(const AppHandle& /*app*/) const { return {}; }
  // Answers through call.responder, exactly once. Returns false for a
  // command the plug-in does not offer; the shell then rejects the call.
  virtual bool handle(PluginCall& call) = 0;
};

}  // namespace qorn::shell
