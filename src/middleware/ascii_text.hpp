#pragma once
// Plain byte-wise text helpers shared across the content server: header
// names, file names, codings and segment names are all compared and folded
// as ASCII, never by locale.

#include <string>
#include <string_view>

namespace qorn::middleware {

// Every non-overlapping occurrence of `from` in `text`, left to right,
// replaced by `to`; an empty `from` matches nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// A-Z folded to a-z; every other byte unchanged.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
// Equal when folded with ascii_lower.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace qorn::middleware
