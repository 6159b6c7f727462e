#pragma once
// The content type of an answer, decided from the request path's file
// extension. Pure functions: no state, no I/O.

#include <optional>
#include <string>
#include <string_view>

namespace qorn::middleware {

inline constexpr std::string_view OCTET_STREAM = "application/octet-stream";

// The last segment of a path: "/" and "\" both separate, trailing separators
// are ignored. None for an empty result and for "..", which names no file.
std::optional<std::string_view> last_path_segment(std::string_view path);

// The text after the last "." of a file name. None when the name has no ".",
// when its only "." is its first character (".hidden") or when it is "..".
std::optional<std::string_view> file_extension(std::string_view file_name);

// The first MIME type of the table for an extension, compared without regard
// to case; none for an unknown extension (such as "kyxx" and "kyxk").
std::optional<std::string_view> mime_type_for_extension(std::string_view extension);

// The type for a path: from the extension of its last segment, or
// "application/octet-stream" when there is none, it is not UTF-8 or the
// table has no entry.
std::string content_type_for_path(std::string_view path);

}  // namespace qorn::middleware
