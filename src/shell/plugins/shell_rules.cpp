/*
 * Decides what the shell plug-in may do. The default open rule is a fixed RE2 pattern.
 * check_program walks the scope's deny entries before its allow entries, so a program matched by
 * both is refused, and one matched by neither is refused too. An entry matches only on exact name,
 * equal sidecar flag and admitted arguments.
 */
#include "shell/plugins/shell_rules.hpp"

#include <re2/re2.h>

namespace qorn::shell {
namespace {

// true admits any list, and false or null only an empty one. An array must equal the arguments in
// length and element by element, so ["-v"] admits ["-v"] but not [] or ["-v", "-q"]. Any other
// JSON type admits nothing.
bool admits_args(const nlohmann::json& rule, const std::vector<std::string>& args) {
  if (rule.is_boolean()) return rule.get<bool>() || args.empty();
  if (rule.is_null()) return args.empty();
  if (!rule.is_array() || rule.size() != args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!rule[i].is_string() || rule[i].get_ref<const std::string&>() != args[i]) return false;
  }
  return true;
}

bool value_admits(const nlohmann::json& v, std::string_view program, bool sidecar,
                  const std::vector<std::string>& args) {
  // An entry that is not an object or lacks a string name never matches, so it neither allows nor
  // denies.
  if (!v.is_object() || !v.contains("name") || !v["name"].is_string()) return false;
  if (v["name"].get_ref<const std::string&>() != program) return false;
  // A missing or non-boolean "sidecar" counts as false, so such an entry matches only non-sidecar
  // requests.
  const bool value_sidecar = v.contains("sidecar") && v["sidecar"].is_boolean() && v["sidecar"].get<bool>();
  if (value_sidecar != sidecar) return false;
  return admits_args(v.contains("args") ? v["args"] : nlohmann::json(), args);
}

}  // namespace

bool default_open_rule_accepts(std::string_view target) {
  // The pattern is built once. \w+ and .+ each need at least one character, so "mailto:a" fails
  // while "mailto:ab" passes.
  static const RE2 rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return RE2::PartialMatch(re2::StringPiece(target.data(), target.size()), rule);
}

Status check_program(const ResolvedScope& scope, std::string_view program, bool sidecar,
                     const std::vector<std::string>& args) {
  const auto refused = [&] {
    return make_error("program not allowed on the configured shell scope: " + std::string(program));
  };
  for (const auto& v : scope.deny) {
    if (value_admits(v, program, sidecar, args)) return refused();
  }
  for (const auto& v : scope.allow) {
    if (value_admits(v, program, sidecar, args)) return {};
  }
  return refused();
}

// A name with no slash is returned as is, and one ending in "/" gives an empty name.
std::string sidecar_file_name(std::string_view program) {
  const auto slash = program.find_last_of('/');
  return std::string(slash == std::string_view::npos ? program : program.substr(slash + 1));
}

}  // namespace qorn::shell
