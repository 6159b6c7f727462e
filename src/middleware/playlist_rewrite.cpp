/*
 * Splits a quality playlist into lines, rewrites each line on its own and joins them again with
 * "\n", so "\r\n" line ends come out as "\n". Segment and poster lines get the offline query
 * appended, and key tags get it placed right after the key name through rewrite_key_line.
 */
#include "middleware/playlist_rewrite.hpp"

#include "lib/support/log.hpp"
#include "middleware/ascii_text.hpp"

namespace qorn::middleware {
namespace {

constexpr std::string_view OFFLINE_QUERY = "?offline=true";
constexpr std::string_view KEY_SUFFIX = ".kyxk";

// The URI attribute is normally quoted; unquoted forms end at a comma or at
// the end of the line. Only the first form present is rewritten, so a quoted
// key name never gets the query twice.
std::string rewrite_key_line(std::string_view line) {
  // The quoted form is tried first: in `#EXT-X-KEY:METHOD=AES-128,URI="k.kyxk"` the needle
  // `.kyxk"` is found and replaced by `.kyxk?offline=true"`. The bare suffix below is used only
  // when neither terminator follows the key name, as when the name ends the line.
  for (std::string_view terminator : {std::string_view("\""), std::string_view(",")}) {
    const std::string needle = std::string(KEY_SUFFIX) + std::string(terminator);
    if (line.find(needle) != std::string_view::npos)
      return replace_all(line, needle, std::string(KEY_SUFFIX) + std::string(OFFLINE_QUERY) + std::string(terminator));
  }
  return replace_all(line, KEY_SUFFIX, std::string(KEY_SUFFIX) + std::string(OFFLINE_QUERY));
}

}  // namespace

std::vector<std::string_view> split_playlist_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, lf);
    // A "\r" is dropped only when a "\n" follows it, so a "\r" at the very end of the text stays
    // in the last line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string rewrite_playlist_line(std::string_view line) {
  if (line.ends_with(".kyxx") || line.ends_with(".webp")) {
    std::string result = std::string(line) + std::string(OFFLINE_QUERY);
    log::get(log::middleware)->info("🔄 Modified segment: {} -> {}", line, result);
    return result;
  }
  if (line.size() >= 10 && line.starts_with("#EXT-X-KEY") && line.find(KEY_SUFFIX) != std::string_view::npos) {
    std::string result = rewrite_key_line(line);
    log::get(log::middleware)->info("🔑 Modified key line: {} -> {}", line, result);
    return result;
  }
  return std::string(line);
}

std::string rewrite_playlist(std::string_view text) {
  std::string out;
  // Reserves an eighth more than the input for the added queries; out still grows past that if
  // needed.
  out.reserve(text.size() + text.size() / 8);
  bool first = true;
  for (std::string_view line : split_playlist_lines(text)) {
    // The separator goes before every line but the first, so "a\nb\n" comes out as "a\nb".
    if (!first) out.push_back('\n');
    first = false;
    out.append(rewrite_playlist_line(line));
  }
  return out;
}

}  // namespace qorn::middleware
