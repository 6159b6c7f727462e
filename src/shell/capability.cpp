/*
 * Decides whether a window's page may call a plug-in command and gathers the scope values the call
 * runs with. check_call finds the command's grants by key in the sorted allowed list. It keeps the
 * grants whose window patterns match the label and whose origin rule holds. It then merges the
 * allow and deny values of each distinct referenced command scope with the plug-in's global scope
 * lists.
 */
#include "shell/capability.hpp"

#include <algorithm>
#include <string>

#include "shell/plugins/scope_pattern.hpp"

namespace qorn::shell {
namespace {

const CommandGrants* find_command(const Capability& capability, std::string_view key) {
  // The binary search relies on allowed being sorted by key; if it is not, permitted commands can
  // appear absent.
  const auto it = std::lower_bound(capability.allowed.begin(), capability.allowed.end(), key,
                                   [](const CommandGrants& c, std::string_view k) { return c.key < k; });
  if (it == capability.allowed.end() || it->key != key) return nullptr;
  return &*it;
}

bool window_matches(const Grant& grant, std::string_view label) {
  return std::any_of(grant.windows.begin(), grant.windows.end(),
                     [&](std::string_view pattern) { return glob_match(pattern, label); });
}

// Scope values are kept as JSON texts the generator has already parsed and
// checked; a text that still fails to parse here would be a generator fault,
// and it then permits nothing rather than stopping the call path.
void append_values(std::vector<nlohmann::json>& out, std::span<const std::string_view> texts) {
  for (std::string_view text : texts) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded()) out.push_back(std::move(value));
  }
}

const NumberedScope* find_scope(const Capability& capability, int number) {
  for (const auto& s : capability.command_scopes) {
    if (s.number == number) return &s;
  }
  return nullptr;
}

}  // namespace

std::string command_key(std::string_view plugin, std::string_view command) {
  std::string key = "plugin:";
  key.append(plugin).append("|").append(command);
  return key;
}

Result<ResolvedScope> check_call(const Capability& capability, std::string_view plugin, std::string_view command,
                                 std::string_view window_label, bool origin_is_local) {
  // Example: plugin "fs" and command "exists" give "plugin:fs|exists". A key with no entry and one
  // whose grants all fail the window or origin test produce the same refusal.
  const std::string key = command_key(plugin, command);
  const CommandGrants* grants = find_command(capability, key);
  ResolvedScope scope;
  bool allowed = false;
  std::vector<int> used_scopes;
  if (grants != nullptr) {
    for (const Grant& g : grants->grants) {
      if (!window_matches(g, window_label)) continue;
      if (g.local_origin_only && !origin_is_local) continue;
      allowed = true;
      // Several grants may name the same scope; its values count once.
      if (g.scope != 0 && std::find(used_scopes.begin(), used_scopes.end(), g.scope) == used_scopes.end()) {
        used_scopes.push_back(g.scope);
      }
    }
  }
  if (!allowed) return make_error("Command " + key + " not allowed by ACL");
  for (int number : used_scopes) {
    // A scope number with no matching entry is skipped silently. The plug-in's global values are
    // added afterwards, whichever grant allowed the call.
    if (const NumberedScope* s = find_scope(capability, number)) {
      append_values(scope.allow, s->values.allow);
      append_values(scope.deny, s->values.deny);
    }
  }
  for (const auto& g : capability.global_scopes) {
    if (g.plugin != plugin) continue;
    append_values(scope.allow, g.values.allow);
    append_values(scope.deny, g.values.deny);
  }
  return scope;
}

}  // namespace qorn::shell
