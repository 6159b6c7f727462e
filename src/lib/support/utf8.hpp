#pragma once
// UTF-8 checks and conversions shared by everything that turns outside bytes
// or paths into text.

#include <optional>
#include <string>
#include <string_view>

namespace qorn {

bool is_valid_utf8(std::string_view bytes);
// None for valid UTF-8; otherwise why not, naming the first bad byte's index,
// such as "invalid utf-8 sequence of 1 bytes from index 3".
std::optional<std::string> utf8_error(std::string_view bytes);
// Each maximal invalid sequence becomes one U+FFFD (the "lossy" conversion).
std::string utf8_lossy(std::string_view bytes);

}  // namespace qorn
