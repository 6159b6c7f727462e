/*
 * Keeps one logger per target name in a process-wide registry. All loggers write through one
 * shared distributing sink and are levelled by a filter parsed from a spec string.
 * install_from_env adds the coloured stderr sink once and applies QORN_LOG. get creates loggers
 * lazily at the current filter's level, and set_filter re-levels every existing logger, so a
 * filter change also reaches loggers made earlier. Console lines bypass all of this and are
 * written straight to the stdout or stderr descriptor.
 */
#include "log.hpp"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/dist_sink.h>

namespace qorn::log {
namespace {

struct Filter {
  spdlog::level::level_enum fallback = spdlog::level::info;
  std::map<std::string, spdlog::level::level_enum, std::less<>> by_target;

  // The most specific rule wins: "qorn_lib=debug" covers "qorn_lib::ipfs"
  // unless a rule names "qorn_lib::ipfs" itself.
  spdlog::level::level_enum level_for(std::string_view target) const {
    std::size_t best = 0;
    auto level = fallback;
    for (const auto& [prefix, lvl] : by_target) {
      // A prefix matches the whole target, or a target that continues with "::" right after it. So
      // "qorn_lib" covers "qorn_lib::ipfs" but not "qorn_libx".
      const bool matches =
          target == prefix || (target.size() > prefix.size() && target.substr(0, prefix.size()) == prefix &&
                               target.substr(prefix.size(), 2) == "::");
      // The longest matching prefix wins. With no match at all, the fallback level is used.
      if (matches && prefix.size() >= best) {
        best = prefix.size();
        level = lvl;
      }
    }
    return level;
  }
};

// Only these exact lowercase names are accepted; "warning", "critical" or uppercase forms give
// nullopt.
std::optional<spdlog::level::level_enum> parse_level(std::string_view s) {
  if (s == "trace") return spdlog::level::trace;
  if (s == "debug") return spdlog::level::debug;
  if (s == "info") return spdlog::level::info;
  if (s == "warn") return spdlog::level::warn;
  if (s == "error") return spdlog::level::err;
  if (s == "off") return spdlog::level::off;
  return std::nullopt;
}

struct Registry {
  std::mutex mutex;
  // Every logger shares this one sink, so a sink added or removed here affects all targets at
  // once.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  Filter filter;
  bool installed = false;
};

Registry& registry() {
  // A function-local static, created on first use, so every caller reaches the same registry.
  static Registry r;
  return r;
}

std::unique_ptr<spdlog::formatter> record_format() {
  // Time, level and target, then the text.
  return std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n: %v",
                                                     spdlog::pattern_time_type::utc);
}

}  // namespace

// Items are split on commas and trimmed of spaces. A bare level sets the fallback, and
// target=level sets that target. An item whose text after '=' is no known level is dropped. For
// example, " qorn_lib=debug , warn" gives fallback warn and qorn_lib at debug. An empty spec
// leaves the fallback at info.
void set_filter(std::string_view spec) {
  Filter f;
  std::size_t start = 0;
  while (start <= spec.size()) {
    const std::size_t comma = spec.find(',', start);
    std::string_view item = spec.substr(start, comma == std::string_view::npos ? spec.npos : comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) {
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        if (auto lvl = parse_level(item)) f.fallback = *lvl;
        else f.by_target[std::string(item)] = spdlog::level::trace;  // a bare target enables it fully
      } else if (auto lvl = parse_level(item.substr(eq + 1))) {
        f.by_target[std::string(item.substr(0, eq))] = *lvl;
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.filter = std::move(f);
  // Loggers created before this call take the new levels as well.
  for (auto& [name, logger] : r.loggers) logger->set_level(r.filter.level_for(name));
}

bool install_from_env() {
  auto& r = registry();
  {
    std::lock_guard lock(r.mutex);
    // Only the first call installs. Later calls return false without touching the sinks or the
    // filter.
    if (r.installed) return false;
    r.installed = true;
  }
  const char* style = std::getenv("QORN_LOG_STYLE");
  // Any value other than "always" or "never", or no value at all, selects automatic colouring.
  const std::string_view s = style ? style : "auto";
  auto console = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(
      s == "always" ? spdlog::color_mode::always
      : s == "never" ? spdlog::color_mode::never
                     : spdlog::color_mode::automatic);
  console->set_formatter(record_format());
  r.sinks->add_sink(console);
  const char* spec = std::getenv("QORN_LOG");
  set_filter(spec && *spec ? spec : "info");
  return true;
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sinks);
  logger->set_level(r.filter.level_for(target));
  // trace is the lowest level, so every record that passes the filter is flushed at once.
  logger->flush_on(spdlog::level::trace);
  r.loggers.emplace(std::string(target), logger);
  return logger;
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) { registry().sinks->add_sink(std::move(sink)); }

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) { registry().sinks->remove_sink(sink); }

}  // namespace qorn::log

namespace qorn {
namespace {

void write_line(int fd, std::string_view line) {
  // The line feed is appended to the same buffer, so the text and newline go out in one write
  // whenever the descriptor accepts all of it.
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  std::string_view rest = buf;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) return;  // a closed or missing stream is not an error
    // A partial write continues from the first byte that was not written.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void console_out(std::string_view line) { write_line(STDOUT_FILENO, line); }
void console_err(std::string_view line) { write_line(STDERR_FILENO, line); }

}  // namespace qorn
