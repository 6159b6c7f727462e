/*
 * Validates messages posted by the page bridge and splits plug-in command names. A message must be
 * an object carrying the exact run token and a non-empty command; absent or null args become an
 * empty object.
 */
#include "shell/call_route.hpp"

namespace qorn::shell {

Result<PageCall> parse_page_message(std::string_view text, std::string_view token) {
  auto msg = nlohmann::json::parse(text, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return make_error("invalid bridge message: not a JSON object");
  const auto sent_token = msg.find("token");
  // An empty expected token refuses every message, so a page sending "" never matches an unset
  // token.
  if (sent_token == msg.end() || !sent_token->is_string() || token.empty() ||
      sent_token->get_ref<const std::string&>() != token) {
    return make_error("invalid bridge message: not from the application's page");
  }
  const auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return make_error("invalid bridge message: no command name");
  }
  PageCall call{cmd->get<std::string>(), nlohmann::json::object()};
  if (const auto args = msg.find("args"); args != msg.end() && !args->is_null()) call.args = *args;
  return call;
}

std::optional<PluginCommand> split_plugin_command(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = name.substr(prefix.size());
  const auto bar = rest.find('|');
  // Example: "plugin:fs|exists" gives fs and exists, while "plugin:|x", "plugin:fs|" and
  // "plugin:fs" give nothing. Later bars stay in the command, so "plugin:a|b|c" gives a and "b|c".
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  return PluginCommand{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

}  // namespace qorn::shell
