/*
 * Renders paths and texts in the quoted, escaped debug form. Each text is first made valid UTF-8,
 * then each byte is escaped or copied. Lists and optionals are built by wrapping that form of
 * their entries.
 */
#include "debug_form.hpp"

#include "lib/support/utf8.hpp"

#include <fmt/format.h>

namespace qorn {

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string debug_text(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  std::string out;
  out.reserve(valid.size() + 2);
  out += '"';
  for (const char c : valid) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_path(const std::filesystem::path& path) { return debug_text(path.native()); }

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += debug_text(items[i]);
  }
  out += ']';
  return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_text(*text) + ")" : "None";
}

}  // namespace qorn
