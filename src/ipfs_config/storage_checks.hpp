#pragma once
// Folder checks for the repository commands: whether a folder may become the
// repository, whether its volume has room, and how many bytes a tree holds.
// None of them reads or writes the configuration file.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/support/result.hpp"

namespace qorn::ipfs_config {

// Accepts a folder still to be created under an existing parent, or an
// existing folder that passes the write test. Creates nothing, logs nothing.
Status validate_ipfs_path(std::string_view path);

// Whether the volume that holds `path` has at least `required` bytes free.
Result<bool> check_disk_space(const std::filesystem::path& path, std::uint64_t required);

// Sum of the sizes of all files below `path` (or the file's own size).
Result<std::uint64_t> directory_size(const std::filesystem::path& path);

}  // namespace qorn::ipfs_config
