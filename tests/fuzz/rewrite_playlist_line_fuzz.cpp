// rewrite_playlist_line and the whole-playlist rewrite on arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "lib/support/log.hpp"
#include "middleware/playlist_rewrite.hpp"

namespace {

// The only text the rewrite may add. "?offline=true" is 13 characters, so any growth must be a
// multiple of 13.
constexpr std::string_view QUERY = "?offline=true";

// What the rewrite may do: append or insert "?offline=true", nothing else.
// Removing every inserted query gives the line back.
std::string without_queries(std::string_view s) {
  // Scans left to right and skips each whole occurrence, e.g. "a.ts?offline=true" gives "a.ts".
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, QUERY.size()) == QUERY) {
      i += QUERY.size();
      continue;
    }
    out.push_back(s[i++]);
  }
  return out;
}

std::size_t count_queries(std::string_view s) {
  std::size_t n = 0;
  // Counts non-overlapping hits; each search resumes just past the previous match.
  for (std::size_t hit = s.find(QUERY); hit != std::string_view::npos; hit = s.find(QUERY, hit + QUERY.size())) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Turns logging off so the rewrite prints nothing for each input.
  qorn::log::set_filter("off");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string line = qorn::middleware::rewrite_playlist_line(input);
  QORN_FUZZ_CHECK(line.size() >= input.size());
  QORN_FUZZ_CHECK((line.size() - input.size()) % QUERY.size() == 0);
  // A changed line must differ only by inserted queries and carry more of them than before.
  if (line != input) {
    QORN_FUZZ_CHECK(without_queries(line) == without_queries(input));
    QORN_FUZZ_CHECK(count_queries(line) > count_queries(input));
  }

  const std::string text = qorn::middleware::rewrite_playlist(input);
  const auto lines = qorn::middleware::split_playlist_lines(input);
  // Empty input yields no lines; any other input yields at least one.
  QORN_FUZZ_CHECK(input.empty() == lines.empty());
  std::size_t line_feeds = 0;
  for (const char c : text) line_feeds += c == '\n';
  // The joined text puts exactly one line feed between lines and none at the end, e.g. 3 lines
  // give 2.
  QORN_FUZZ_CHECK(lines.empty() ? text.empty() : line_feeds == lines.size() - 1);
  for (const auto& l : lines) QORN_FUZZ_CHECK(l.find('\n') == std::string_view::npos);
  return 0;
}
