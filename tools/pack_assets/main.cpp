// pack_assets <front-end folder> <blob out> <index .cpp out> [cache folder]
// Runs at build time; any failure is a build error.
#include <chrono>
#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#include "packer.hpp"

namespace {

// Returns true without rewriting when the file already holds exactly these bytes; a file that
// cannot be read counts as changed. Otherwise it truncates and writes, and the stream state
// afterwards reports whether that worked.
bool write_if_changed(const std::filesystem::path& path, const std::string& bytes) {
  if (auto old = qorn::tools::read_all(path); old && *old == bytes) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fputs("usage: pack_assets <front-end folder> <blob out> <index .cpp out> [cache folder]\n", stderr);
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  qorn::tools::PackOptions options;
  // The optional fifth argument sets the compression cache folder; without it the cache is not
  // used.
  if (argc == 5) options.cache_dir = argv[4];
  auto packed = qorn::tools::pack_folder(argv[1], options);
  if (!packed) {
    std::fprintf(stderr, "pack_assets: %s\n", packed.error().c_str());
    return 1;
  }
  // Made absolute because index_source writes this path into the generated .incbin directive, so
  // it should not depend on the current directory.
  const std::filesystem::path blob = std::filesystem::absolute(argv[2]);
  // Unchanged outputs keep their timestamps, so nothing downstream rebuilds.
  if (!write_if_changed(blob, packed->blob) || !write_if_changed(argv[3], qorn::tools::index_source(*packed, blob))) {
    std::fputs("pack_assets: cannot write the outputs\n", stderr);
    return 1;
  }
  // Uncompressed sizes are summed per entry, so identical files under several keys count once per
  // key, though the blob stores their bytes once.
  std::size_t original = 0;
  for (const auto& e : packed->entries) original += e.original_size;
  // The reported time covers packing and writing both outputs.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  std::printf("pack_assets: %zu files, %zu bytes -> %zu bytes in %lld ms\n", packed->entries.size(), original,
              packed->blob.size(), static_cast<long long>(ms));
  return 0;
}
