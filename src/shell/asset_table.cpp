/*
 * Serves embedded front-end files from a table of entries sorted by path, each pointing into one
 * shared compressed blob. find locates an exact path by binary search and returns its compressed
 * slice after a bounds check. read adds Brotli decompression to the recorded original size. serve
 * tries a fixed list of candidate paths and returns the first one found, decompressed and given a
 * MIME type. A decompression failure makes serve return nothing rather than moving on to the next
 * candidate.
 */
#include <algorithm>

#include <brotli/decode.h>

#include "lib/support/log.hpp"
#include "shell/context.hpp"
#include "shell/mime.hpp"

namespace qorn::shell {
namespace {

// The buffer is sized to the recorded original size up front. A stream that decodes to more or
// fewer bytes fails, so a wrong size record yields nothing instead of truncated or padded content.
std::optional<std::string> decompress(std::span<const std::uint8_t> stored, std::uint32_t original_size) {
  std::string out(original_size, '\0');
  std::size_t out_size = out.size();
  const auto rc =
      BrotliDecoderDecompress(stored.size(), stored.data(), &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != original_size) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> AssetTable::find(std::string_view path) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                                   [](const Entry& e, std::string_view p) { return e.path < p; });
  if (it == entries_.end() || it->path != path) return std::nullopt;
  // Rejects an entry whose offset and size run past the blob. The offset is widened first, so the
  // sum is computed in size_t and cannot wrap at 32 bits.
  if (static_cast<std::size_t>(it->offset) + it->size > blob_.size()) return std::nullopt;
  return blob_.subspan(it->offset, it->size);
}

std::optional<std::string> AssetTable::read(std::string_view path) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                                   [](const Entry& e, std::string_view p) { return e.path < p; });
  if (it == entries_.end() || it->path != path) return std::nullopt;
  const auto stored = find(path);
  if (!stored) return std::nullopt;
  auto bytes = decompress(*stored, it->original_size);
  if (!bytes) log::get(log::lib)->error("embedded asset {} does not decompress", path);
  return bytes;
}

std::optional<AssetTable::Asset> AssetTable::serve(std::string_view request_path) const {
  std::string path(request_path);
  // Example: "about" becomes "/about", and the candidates are "/about", "/about.html",
  // "/about/index.html" and "/index.html". "" becomes "/", so back() below always has a character
  // to read.
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  std::vector<std::string> candidates{path};
  if (path.back() == '/') {
    candidates.push_back(path + "index.html");
  } else {
    candidates.push_back(path + ".html");
    candidates.push_back(path + "/index.html");
  }
  // Client-side routes are not files: a reload on one loads the application.
  candidates.emplace_back("/index.html");
  for (const auto& candidate : candidates) {
    if (!find(candidate)) continue;
    auto bytes = read(candidate);
    if (!bytes) return std::nullopt;
    Asset asset{candidate, std::move(*bytes), {}};
    asset.mime_type = mime_type_for(asset.path, asset.bytes);
    return asset;
  }
  return std::nullopt;
}

}  // namespace qorn::shell
