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
  // faster than the bytes saved (measured on a 2 MB bundle: 11 takes ~4 s,
  // 9 ~0.1 s for 3% more bytes).
  std::size_t best_quality_limit = 512 * 1024;
  int small_quality = 11;
  int large_quality = 9;
  // Compressed files from earlier runs, keyed by content; empty for none.
  std::filesystem::path cache_dir;
  unsigned threads = 0;  // 0: up to 4, by the machine
};

Result<PackedAssets> pack_folder(const std::filesystem::path& dir, const PackOptions& options);

// The C++ source of the index: the entries and the blob brought in by the
// assembler's .incbin from `blob_path`.
std::string index_source(const PackedAssets& packed, const std::filesystem::path& blob_path);

}  // namespace qorn::tools
