#pragma once
// Why a byte string is not UTF-8 text, for the log line of a rejected answer.

#include <optional>
#include <string>
#include <string_view>

namespace qorn::middleware {

// None for valid UTF-8; otherwise a text naming the first bad byte's index,
// such as "invalid utf-8 sequence of 1 bytes from index 3".
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace qorn::middleware
