#pragma once
// The build-time packer of the front end: every file of a folder,
// Brotli-compressed, identical files stored once, laid out in one blob with
// a sorted index.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/support/result.hpp"

namespace qorn::tools {

struct PackedEntry {
  std::string path;  // "/assets/index.js"
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t original_size = 0;
};

struct PackedAssets {
  std::vector<PackedEntry> entries;  // sorted by path
  std::string blob;
};

struct PackOptions {
  // Files up to this size get the best quality; above it the time grows
  // far faster than the bytes saved. Measured here on a 900 KB script:
  // quality 11 takes 3.7 s, 10 1.7 s, 9 0.2 s for 16% more bytes; a 70 KB
  // stylesheet takes 0.3 s at 11. Unchanged files come from the cache.
  std::size_t best_quality_limit = 256 * 1024;
  int small_quality = 11;
  int large_quality = 9;
  // Compressed files from earlier runs, keyed by content; empty for none.
  std::filesystem::path cache_dir;
  unsigned threads = 0;  // 0: up to 4, by the machine
};

// A whole file; the error names it.
Result<std::string> read_all(const std::filesystem::path& path);

Result<PackedAssets> pack_folder(const std::filesystem::path& dir, const PackOptions& options);

// The C++ source of the index: the entries and the blob brought in by the
// assembler's .incbin from `blob_path`.
std::string index_source(const PackedAssets& packed, const std::filesystem::path& blob_path);

}  // namespace qorn::tools
