/*
 * Byte-wise ASCII helpers: substring replacement in one left-to-right pass, and case folding that
 * changes only A-Z, so bytes of UTF-8 text stay intact.
 */
#include "middleware/ascii_text.hpp"

#include <algorithm>

namespace qorn::middleware {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The search resumes after the match, so "aaa" with from "aa" is replaced once and its last
    // "a" is kept.
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace qorn::middleware
