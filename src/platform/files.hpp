#pragma once
// File operations with guarantees the standard library does not give.

#include <filesystem>
#include <string_view>

#include "lib/support/result.hpp"

namespace qorn::platform {

// Replaces `target` with `bytes` so that a crash leaves either the old file or
// the new one whole: a temporary file in the same folder, flushed, renamed
// over the target. The error text is the system's.
Status atomic_replace_file(const std::filesystem::path& target, std::string_view bytes);

// Writes `bytes` to `path` (truncating) with the system's error text on failure.
Status write_file(const std::filesystem::path& path, std::string_view bytes);

// Reads the whole file; the error text is the system's.
Result<std::string> read_file(const std::filesystem::path& path);

// The system's text for an error code, without the "errno N" noise.
std::string error_text(const std::error_code& ec);

}  // namespace qorn::platform
