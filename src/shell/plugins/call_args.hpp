#pragma once
// Reading a plug-in command's JSON arguments with the same refusal texts the
// program's own commands use (shell/command_arg.hpp): "invalid args `{key}`
// for command `{command}`: {reason}". Unlike those, a null counts as missing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"
#include "shell/command_arg.hpp"

namespace qorn::shell {

class CallArgs {
 public:
  CallArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  // A member of "options"; null when "options" or the member is absent.
  const nlohmann::json& option(std::string_view key) const;
  // An optional true/false member of "options" (absent or null: `fallback`).
  Result<bool> option_flag(std::string_view key, bool fallback) const;
  // The raw member, null when absent.
  const nlohmann::json& raw(std::string_view key) const;

  Error invalid(std::string_view key, std::string_view reason) const;
  Error missing(std::string_view key) const;

 private:
  std::string command_;
  const nlohmann::json& args_;
};

// "plugin:{plugin}|{command} is not available in this build": a granted
// command this shell does not offer.
std::string not_available(std::string_view plugin, std::string_view command);

}  // namespace qorn::shell
