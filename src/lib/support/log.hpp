#pragma once
// Log records with module targets. Each target has its own logger; all of them
// write through one shared sink list, filtered by QORN_LOG ("info" or
// "qorn_lib::middleware=debug,info") and coloured by QORN_LOG_STYLE
// ("auto", "always", "never").
//
// Log records are separate from console lines: those are plain writes to
// stdout/stderr made with console_out / console_err.

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace qorn::log {

inline constexpr std::string_view lib = "qorn_lib";
inline constexpr std::string_view ipfs = "qorn_lib::ipfs";
inline constexpr std::string_view ipfs_config = "qorn_lib::ipfs_config";
inline constexpr std::string_view ipfs_migration = "qorn_lib::ipfs_migration";
inline constexpr std::string_view middleware = "qorn_lib::middleware";

// Installs the stderr sink and the filter from the environment. A second call
// fails with the logger's message ("logger already installed").
bool install_from_env();

// The filter in QORN_LOG's syntax; used by install_from_env and by tests.
void set_filter(std::string_view spec);

// The logger of a target; created on first use with the filter's level.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Extra sinks (tests capture records with these).
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

}  // namespace qorn::log

namespace qorn {

// A console line: the text and a line feed, written in one call. A missing or
// closed stream is not an error.
void console_out(std::string_view line);
void console_err(std::string_view line);

}  // namespace qorn
