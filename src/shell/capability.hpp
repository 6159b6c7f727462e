#pragma once
// What the page in a window may call of the plug-ins, and on which paths,
// URLs and programs. Resolved at build time; checked before every plug-in
// command runs. The program's own commands are not subject to it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"

namespace qorn::shell {

struct Grant {
  std::span<const std::string_view> windows;  // glob patterns over window labels
  bool local_origin_only;
  int scope;  // 0 = none, else a command scope number
};

struct CommandGrants {
  std::string_view key;  // "plugin:fs|exists"
  std::span<const Grant> grants;
};

struct ScopeValues {
  std::span<const std::string_view> allow;  // JSON texts of scope values
  std::span<const std::string_view> deny;
};

struct NumberedScope {
  int number;
  ScopeValues values;
};

struct PluginScope {
  std::string_view plugin;
  ScopeValues values;
};

struct Capability {
  std::span<const CommandGrants> allowed;  // sorted by key
  std::span<const NumberedScope> command_scopes;
  std::span<const PluginScope> global_scopes;
};

// The combined scope a call runs with: allow and deny values of the matching
// grants' command scopes plus the plug-in's global lists.
struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// "plugin:fs|exists" for the plug-in "fs" and the command "exists".
std::string command_key(std::string_view plugin, std::string_view command);

// Generated at build time from capabilities/main.json.
const Capability& generated_capability();

// "Command {command} not allowed by ACL" (with the whole key, as in
// "plugin:window|set_title") when no grant matches the window label and
// origin. The program's own commands never come here.
Result<ResolvedScope> check_call(const Capability& capability, std::string_view plugin, std::string_view command,
                                 std::string_view window_label, bool origin_is_local);

}  // namespace qorn::shell
