#pragma once
// Reading the module's JSON files (the configuration, old configurations,
// the migration marker) as UTF-8 text.

#include <filesystem>
#include <string>

#include "lib/support/result.hpp"

namespace qorn::ipfs_config {

// The whole file. The error is the system's text, or "stream did not contain
// valid UTF-8" for bytes that are not UTF-8: the JSON reader would otherwise
// accept them and hand on text that is not text.
Result<std::string> read_text_file(const std::filesystem::path& file);

}  // namespace qorn::ipfs_config
