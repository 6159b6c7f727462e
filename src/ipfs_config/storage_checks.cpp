#include "ipfs_config/storage_checks.hpp"

#include <system_error>

#include "ipfs_config/path_parts.hpp"
#include "ipfs_config/write_test.hpp"
#include "lib/support/log.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"

namespace qorn::ipfs_config {
namespace {

namespace fs = std::filesystem;

// A regular file's length; sockets, pipes and devices hold no stored bytes.
Result<std::uint64_t> file_length(const fs::path& path, const fs::file_status& st) {
  if (!fs::is_regular_file(st)) return std::uint64_t{0};
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return make_error(platform::error_text(ec));
  return static_cast<std::uint64_t>(size);
}

// The size a folder listing reports for an entry, without following links:
// a link counts with the length of its target text.
Result<std::uint64_t> entry_size(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (ec) return make_error(platform::error_text(ec));
  if (fs::is_symlink(st)) {
    const auto target = fs::read_symlink(path, ec);
    if (ec) return make_error(platform::error_text(ec));
    return static_cast<std::uint64_t>(target.native().size());
  }
  return file_length(path, st);
}

// Links to folders are followed. A link cycle ends with the system's "too
// many levels of symbolic links" once the path resolves through too many
// links, so the walk is bounded.
Result<std::uint64_t> tree_size(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return make_error(platform::error_text(ec));
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    const auto st = fs::status(entry, ec);
    const bool is_folder = !ec && fs::is_directory(st);
    // A dangling link has no status but is still an entry with a size.
    if (ec && ec != std::errc::no_such_file_or_directory) return make_error(platform::error_text(ec));
    auto size = is_folder ? tree_size(entry) : entry_size(entry);
    if (!size) return size;
    total += *size;
  }
  if (ec) return make_error(platform::error_text(ec));
  return total;
}

Result<std::uint64_t> path_size(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (ec) return make_error(platform::error_text(ec));
  if (fs::is_directory(st)) return tree_size(path);
  return file_length(path, st);
}

}  // namespace

Status validate_ipfs_path(std::string_view text) {
  if (text.empty()) return make_error("Path cannot be empty");
  const fs::path path{std::string(text)};
  // Only a bare root has no parent; a single relative name has the empty
  // path as its parent, which never exists.
  std::error_code ec;
  if (path.has_relative_path()) {
    const fs::path parent = containing_folder(path).value_or(fs::path());
    if (parent.empty() || !fs::exists(parent, ec)) return make_error("Parent directory does not exist");
  }
  if (!fs::exists(path, ec)) return {};
  if (!fs::is_directory(path, ec)) return make_error("Path exists but is not a directory");
  if (auto tested = write_test(path); !tested) return make_error("No write permission: " + tested.error());
  return {};
}

Result<bool> check_disk_space(const fs::path& path, std::uint64_t required) {
  auto space = platform::volume_space(path);
  if (!space) return make_error("Failed to get disk space information");
  log::get(log::ipfs_config)->info("Available space: {} bytes, Required: {} bytes", space->free_bytes, required);
  return space->free_bytes >= required;
}

Result<std::uint64_t> directory_size(const fs::path& path) {
  auto size = path_size(path);
  if (!size) return make_error("Failed to calculate directory size: " + size.error());
  return size;
}

}  // namespace qorn::ipfs_config
