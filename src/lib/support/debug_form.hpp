#pragma once
// The debug form in which paths, texts and lists appear inside log and console
// lines: double quotes around the text, a backslash before each backslash and
// double quote, escapes for control characters.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/support/utf8.hpp"

namespace qorn {

// Text bytes in debug form; invalid UTF-8 sequences are shown as U+FFFD.
std::string debug_text(std::string_view text);
std::string debug_path(const std::filesystem::path& path);
// "[" + entries in debug form joined by ", " + "]".
std::string debug_list(const std::vector<std::string>& items);
// None, or Some("...").
std::string debug_optional(const std::optional<std::string>& text);

// The path as text: exact when its bytes are UTF-8, lossy otherwise.
std::string path_text(const std::filesystem::path& path);

}  // namespace qorn
