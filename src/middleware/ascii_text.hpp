#pragma once
// Plain text replacement, shared by the segment-name arithmetic and the
// playlist rewriting.

#include <string>
#include <string_view>

namespace qorn::middleware {

// Every non-overlapping occurrence of `from` in `text`, left to right,
// replaced by `to`; an empty `from` matches nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace qorn::middleware
