#pragma once
// Reading a message from the page bridge and telling plug-in commands
// ("plugin:fs|exists") from the program's own.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"

namespace qorn::shell {

struct PageCall {
  std::string command;
  nlohmann::json args;  // an object; {} when the page passed nothing
};

// The bridge posts {"cmd": text, "args": value, "token": text} as JSON text.
// A message without the bridge's `token` did not come from the application's
// bridge script (a frame embedded in the page posted it) and is refused.
Result<PageCall> parse_page_message(std::string_view text, std::string_view token);

struct PluginCommand {
  std::string plugin;
  std::string command;
};

// "plugin:NAME|CMD" split in two; nothing for any other name.
std::optional<PluginCommand> split_plugin_command(std::string_view name);

}  // namespace qorn::shell
