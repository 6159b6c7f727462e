/*
 * Answers two path questions: the folder holding a path once trailing separators are stripped, and
 * whether an entry exists, where a lookup error other than absence counts as present.
 */
#include "ipfs_config/path_parts.hpp"

#include <system_error>

namespace qorn::ipfs_config {

namespace fs = std::filesystem;

std::optional<fs::path> containing_folder(const fs::path& path) {
  fs::path p = path;
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  if (!p.has_relative_path() || !p.has_parent_path()) return std::nullopt;
  return p.parent_path();
}

bool entry_present(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (!ec) return fs::exists(st);
  return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
}

}  // namespace qorn::ipfs_config
