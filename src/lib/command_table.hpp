#pragma once
// The program's own commands: their exact names and where they run.

#include <optional>
#include <span>
#include <string_view>

namespace qorn::lib {

enum class CommandRun {
  sync,  // answered in place, on the main thread
  task,  // started on the runtime, answered when it ends
};

struct CommandEntry {
  std::string_view name;
  CommandRun run;
};

// All 19, in the order the page's documentation lists them.
std::span<const CommandEntry> command_table();

// Exact, case-sensitive lookup; nothing for a name outside the table.
std::optional<CommandRun> find_command(std::string_view name);

}  // namespace qorn::lib
