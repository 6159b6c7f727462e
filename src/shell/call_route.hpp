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

// The bridge posts {"cmd": text, "args": value} as JSON text.
Result<PageCall> parse_page_message(std::string_view text);

struct PluginCommand {
  std::string plugin;
  std::string command;
};

// "plugin:NAME|CMD" split in two; nothing for any other name.
std::optional<PluginCommand> split_plugin_command(std::string_view name);

}  // namespace qorn::shell
