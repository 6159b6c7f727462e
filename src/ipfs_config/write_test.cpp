/*
 * Probes whether a folder is writable by writing a small file into it and removing it. A write
 * error is returned as it is, and a removal error is dropped.
 */
#include "ipfs_config/write_test.hpp"

#include <system_error>

#include "platform/files.hpp"

namespace qorn::ipfs_config {

Status write_test(const std::filesystem::path& folder) {
  const auto probe = folder / kWriteTestFileName;
  if (auto written = platform::write_file(probe, "test"); !written) return written;
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return {};
}

}  // namespace qorn::ipfs_config
