#include "packer.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <fmt/format.h>

namespace qorn::tools {
namespace fs = std::filesystem;
Result<std::string> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return make_error(fmt::format("cannot read {}", p.string()));
  const std::streamoff size = in.tellg();
  if (size < 0) return make_error(fmt::format("cannot read {}", p.string()));
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  if (in.gcount() != size) return make_error(fmt::format("cannot read {}", p.string()));
  return bytes;
}

namespace {

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

bool decompresses_to(const std::string& stored, const std::string& original) {
  std::string out(original.size(), '\0');
  std::size_t out_size = out.size();
  const auto rc = BrotliDecoderDecompress(stored.size(), reinterpret_cast<const std::uint8_t*>(stored.data()),
                                          &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  return rc == BROTLI_DECODER_RESULT_SUCCESS && out_size == original.size() && out == original;
}

bool is_text(const fs::path& p) {
  static const std::vector<std::string> text{".html", ".js", ".mjs", ".css", ".json", ".svg", ".txt", ".map", ".xml"};
  return std::find(text.begin(), text.end(), p.extension().string()) != text.end();
}

Result<std::string> compress(const std::string& bytes, int quality, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only for sizes too large
  std::size_t out_size = out.size();
  const int lgwin = std::clamp(static_cast<int>(std::bit_width(std::max<std::size_t>(bytes.size(), 1))) + 1,
                               BROTLI_MIN_WINDOW_BITS, BROTLI_MAX_WINDOW_BITS);
  if (!BrotliEncoderCompress(quality, lgwin, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return make_error("Brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

struct Unique {
  fs::path source;  // first file with these bytes
  std::string bytes;
  std::string stored;
  std::string error;
};

// One compression per distinct content, reusing the cache when it holds a
// file that really decompresses to these bytes.
void compress_one(Unique& u, const PackOptions& options) {
  const int quality = u.bytes.size() <= options.best_quality_limit ? options.small_quality : options.large_quality;
  fs::path cached;
  if (!options.cache_dir.empty()) {
    cached = options.cache_dir / fmt::format("{:016x}-{}-q{}.br", fnv1a(u.bytes), u.bytes.size(), quality);
    if (auto hit = read_all(cached); hit && decompresses_to(*hit, u.bytes)) {
      u.stored = std::move(*hit);
      return;
    }
  }
  auto stored = compress(u.bytes, quality, is_text(u.source));
  if (!stored) {
    u.error = fmt::format("{}: {}", u.source.string(), stored.error());
    return;
  }
  if (!decompresses_to(*stored, u.bytes)) {
    u.error = fmt::format("{}: the compressed form does not round-trip", u.source.string());
    return;
  }
  u.stored = std::move(*stored);
  if (!cached.empty()) {
    std::error_code ec;
    fs::create_directories(options.cache_dir, ec);
    const fs::path temp = cached.string() + ".tmp" + std::to_string(fnv1a(cached.string()) & 0xffff);
    std::ofstream(temp, std::ios::binary).write(u.stored.data(), static_cast<std::streamsize>(u.stored.size()));
    fs::rename(temp, cached, ec);
  }
}

}  // namespace

Result<PackedAssets> pack_folder(const fs::path& dir, const PackOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return make_error(fmt::format("front-end folder {} not found", dir.string()));

  std::map<std::string, fs::path> files;  // key -> file, sorted by key
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string key = "/";
    key += fs::relative(it->path(), dir).generic_string();
    files.emplace(key, it->path());
  }
  if (ec) return make_error(fmt::format("cannot list {}: {}", dir.string(), ec.message()));

  std::vector<Unique> uniques;
  std::map<std::string, std::size_t> by_bytes;  // identical files share one stored value
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (const auto& [key, file] : files) {
    auto bytes = read_all(file);
    if (!bytes) return std::move(bytes).take_error();
    if (bytes->size() > UINT32_MAX) return make_error(fmt::format("{} is too large to embed", file.string()));
    auto [it, fresh] = by_bytes.emplace(*bytes, uniques.size());
    if (fresh) uniques.push_back(Unique{file, std::move(*bytes), {}, {}});
    keys.emplace_back(key, it->second);
  }

  const unsigned threads = std::max(
      1u, std::min<unsigned>(options.threads != 0 ? options.threads : std::min(4u, std::thread::hardware_concurrency()),
                             static_cast<unsigned>(uniques.size())));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < uniques.size(); i = next++) compress_one(uniques[i], options);
    });
  }
  for (auto& w : workers) w.join();

  PackedAssets packed;
  std::vector<std::uint32_t> offsets(uniques.size());
  for (std::size_t i = 0; i < uniques.size(); ++i) {
    if (!uniques[i].error.empty()) return make_error(uniques[i].error);
    if (packed.blob.size() + uniques[i].stored.size() > UINT32_MAX)
      return make_error("the front end is too large to embed");
    offsets[i] = static_cast<std::uint32_t>(packed.blob.size());
    packed.blob += uniques[i].stored;
  }
  for (const auto& [key, u] : keys) {
    packed.entries.push_back(PackedEntry{key, offsets[u], static_cast<std::uint32_t>(uniques[u].stored.size()),
                                         static_cast<std::uint32_t>(uniques[u].bytes.size())});
  }
  return packed;
}

namespace {

// A C++ string literal for a path: printable ASCII stays, the rest is escaped.
std::string literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\{:03o}", c);
    }
  }
  return out + "\"";
}

// The same for the assembler's .incbin operand inside an asm string.
std::string asm_path(const fs::path& p) {
  std::string out;
  for (char c : p.string()) {
    if (c == '"' || c == '\\') out += "\\\\\\";
    out += c;
  }
  return out;
}

}  // namespace

std::string index_source(const PackedAssets& packed, const fs::path& blob_path) {
  std::ostringstream s;
  s << "// Generated by pack_assets from the front end's files. Do not edit.\n"
       "#include <cstdint>\n\n#include \"shell/context.hpp\"\n\n"
       "// The blob comes in through the assembler, so the compiler never parses\n"
       "// megabytes of array literal.\n"
       "__asm__(\".section .rodata.qorn_assets,\\\"a\\\",@progbits\\n\"\n"
       "        \".balign 16\\n\"\n"
       "        \".globl qorn_asset_blob\\n\"\n"
       "        \"qorn_asset_blob:\\n\"\n"
       "        \".incbin \\\""
    << asm_path(blob_path)
    << "\\\"\\n\"\n"
       "        \".byte 0\\n\"\n"  // keeps the symbol valid when the blob is empty
       "        \".previous\\n\");\n\n"
       "extern \"C\" const std::uint8_t qorn_asset_blob[];\n\n"
       "namespace qorn::shell::detail {\nnamespace {\n\n"
       "constexpr AssetTable::Entry kEntries[] = {\n";
  for (const auto& e : packed.entries) {
    s << "    {" << literal(e.path) << ", " << e.offset << "u, " << e.size << "u, " << e.original_size << "u},\n";
  }
  if (packed.entries.empty()) s << "    {\"\", 0u, 0u, 0u},\n";
  s << "};\n"
    << "constexpr std::size_t kEntryCount = " << packed.entries.size() << ";\n"
    << "constexpr std::size_t kBlobSize = " << packed.blob.size() << ";\n\n"
    << "}  // namespace\n\n"
       "const AssetTable& embedded_assets() {\n"
       "  static const AssetTable table(std::span<const AssetTable::Entry>(kEntries, kEntryCount),\n"
       "                                std::span<const std::uint8_t>(qorn_asset_blob, kBlobSize));\n"
       "  return table;\n}\n\n"
       "}  // namespace qorn::shell::detail\n";
  return s.str();
}

}  // namespace qorn::tools
