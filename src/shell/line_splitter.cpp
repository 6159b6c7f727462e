/*
 * Splits incoming chunks at each newline and holds an unfinished tail in pending_ until a later
 * chunk completes it or finish hands it over. For example, feeding "ab\ncd" and then "e\n" yields
 * "ab\n" and then "cde\n".
 */
#include "shell/line_splitter.hpp"

namespace qorn::shell {

std::vector<std::string> LineSplitter::feed(std::string_view chunk) {
  std::vector<std::string> lines;
  for (;;) {
    const auto nl = chunk.find('\n');
    if (nl == std::string_view::npos) break;
    pending_.append(chunk.substr(0, nl + 1));
    lines.push_back(std::move(pending_));
    // A moved-from string's contents are unspecified, so it is emptied explicitly.
    pending_.clear();
    chunk.remove_prefix(nl + 1);
  }
  pending_.append(chunk);
  return lines;
}

std::string LineSplitter::finish() {
  std::string rest = std::move(pending_);
  pending_.clear();
  return rest;
}

}  // namespace qorn::shell
