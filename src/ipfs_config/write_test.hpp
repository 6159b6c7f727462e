#pragma once
// The write test: a folder counts as writable when `.qorn_write_test` with
// the four bytes "test" can be created in it. The file is deleted at once.

#include <filesystem>
#include <string_view>

#include "lib/support/result.hpp"

namespace qorn::ipfs_config {

inline constexpr std::string_view kWriteTestFileName = ".qorn_write_test";

// Success, or the system's text for why the file could not be written. A
// failure to delete the file again is ignored. Creates no folder.
Status write_test(const std::filesystem::path& folder);

}  // namespace qorn::ipfs_config
