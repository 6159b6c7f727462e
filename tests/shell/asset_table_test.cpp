/*
 * Packs a temporary folder of front-end files into an AssetTable and checks reading, exact lookup,
 * serving with fallbacks, content types, shared storage for identical files, the on-disk cache and
 * corrupt data. Before each test, the fixture writes every entry of files_ into a fresh temporary
 * folder. Packed copies the pack result into vectors it owns and builds tables over them. The last
 * test compares the table compiled into the build with the front-end folder on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "packer.hpp"
#include "shell/context.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/mime.hpp"
#include "support/temp_dir.hpp"

namespace {

using qorn::shell::AssetTable;
namespace fs = std::filesystem;

// A packed folder and the table over it; the table only borrows the entries
// and blob, so both live here.
struct Packed {
  explicit Packed(const fs::path& dir, qorn::tools::PackOptions options = {}) {
    auto r = qorn::tools::pack_folder(dir, options);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    // If packing fails, the failure is recorded, and the constructor carries on with packed left
    // default-constructed.
    if (r.ok()) packed = std::move(*r);
    for (const auto& e : packed.entries) entries.push_back({e.path, e.offset, e.size, e.original_size});
    // The blob is copied into a vector held here, so BrokenStoredBytesAreNotServed can overwrite
    // it without touching the pack result.
    blob.assign(packed.blob.begin(), packed.blob.end());
  }
  // Each call builds a new table over the current entries and blob, so later changes to blob show
  // in the next table.
  AssetTable table() const { return AssetTable(entries, blob); }
  qorn::tools::PackedAssets packed;
  std::vector<AssetTable::Entry> entries;
  std::vector<std::uint8_t> blob;
};

// Returns the PNG signature followed by pseudo-random bytes up to n, or just the signature when n
// is below eight. The same seed always gives the same bytes, so 09.png and 014.png (seed 7) are
// identical while 01.png (seed 8) differs.
std::string png_like(std::size_t n, unsigned seed) {
  // Bytes that do not compress, as in the course images.
  std::string s = "\x89PNG\r\n\x1a\n";
  unsigned x = seed;
  while (s.size() < n) {
    // Each step updates the state and appends the bits from 16 upward, truncated to one char.
    x = x * 1103515245u + 12345u;
    s += static_cast<char>(x >> 16);
  }
  return s;
}

class AssetTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files cover the root index fallback, a folder index, a page reached without its
    // extension, an empty file, a space in a name, a large repetitive script and two identical
    // images.
    files_ = {
        {"/index.html", "<!doctype html><html lang=\"en\"><title>QORN</title><div id=\"root\"></div></html>"},
        {"/assets/index-Dj38-D7s.js", std::string(50000, 'a') + "console.log('Xin chào');"},
        {"/assets/index-C6ft6q26.css", ":root { --primary: 222 47% 11%; }"},
        {"/course/09.png", png_like(4096, 7)},
        {"/course/014.png", png_like(4096, 7)},
        {"/course/01.png", png_like(4096, 8)},
        {"/vite.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
        {"/docs/index.html", "<html>docs</html>"},
        {"/about.html", "<html>about</html>"},
        {"/empty.txt", ""},
        {"/name with space.txt", "spaced"},
    };
    // substr(1) drops the leading slash; otherwise operator/ would treat the key as absolute and
    // replace the temporary folder.
    for (const auto& [key, bytes] : files_) qorn::testing::write_bytes(dir_.path() / key.substr(1), bytes);
  }
  qorn::testing::TempDir dir_;
  std::map<std::string, std::string> files_;
};

TEST_F(AssetTableTest, EveryFileRoundTrips) {
  Packed p(dir_.path());
  const auto table = p.table();
  ASSERT_EQ(table.entries().size(), files_.size());
  for (const auto& [key, bytes] : files_) {
    const auto read = table.read(key);
    ASSERT_TRUE(read.has_value()) << key;
    EXPECT_EQ(*read, bytes) << key;
  }
}

TEST_F(AssetTableTest, EntriesAreSortedForExactLookup) {
  Packed p(dir_.path());
  const auto entries = p.table().entries();
  // Strictly increasing paths mean the entries are sorted with no duplicates. The two lookups
  // below show that a match must be exact: case counts, and so does the leading slash.
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].path, entries[i].path);
  EXPECT_FALSE(p.table().find("/INDEX.HTML").has_value());
  EXPECT_FALSE(p.table().find("index.html").has_value());
}

TEST_F(AssetTableTest, IdenticalFilesShareTheirStoredBytes) {
  Packed p(dir_.path());
  const auto table = p.table();
  const auto a = table.find("/course/09.png");
  const auto b = table.find("/course/014.png");
  const auto c = table.find("/course/01.png");
  ASSERT_TRUE(a && b && c);
  // Comparing data() pointers rather than contents shows that the two identical images point at
  // one stored copy.
  EXPECT_EQ(a->data(), b->data());
  EXPECT_NE(a->data(), c->data());
  EXPECT_EQ(table.serve("/course/09.png")->bytes, table.serve("/course/014.png")->bytes);
}

TEST_F(AssetTableTest, StoredValuesAreBrotliStreamsEvenForIncompressibleFiles) {
  Packed p(dir_.path());
  const auto stored = p.table().find("/course/01.png");
  ASSERT_TRUE(stored);
  // Uncompressed meta-blocks cost a few bytes, never much more.
  EXPECT_LE(stored->size(), 4096u + 16u);
  // The 50000 repeated characters must shrink below 1000 stored bytes, which shows real
  // compression for compressible input.
  const auto js = p.table().find("/assets/index-Dj38-D7s.js");
  EXPECT_LT(js->size(), 1000u);
}

TEST_F(AssetTableTest, ServeFallsBackAsTheAssetProtocolNeeds) {
  Packed p(dir_.path());
  const auto table = p.table();
  struct Case {
    const char* request;
    const char* served;
  };
  // An empty request and "/" serve the root index, unknown paths fall back to /index.html,
  // "/about" finds about.html, and a folder, with or without a trailing slash, finds its
  // index.html.
  const Case cases[] = {
      {"/", "/index.html"},           {"", "/index.html"},
      {"/index.html", "/index.html"}, {"/course/abc-123", "/index.html"},  // a client-side route
      {"/login", "/index.html"},      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},  {"/docs/", "/docs/index.html"},
      {"/vite.svg", "/vite.svg"},     {"/name with space.txt", "/name with space.txt"},
      {"/empty.txt", "/empty.txt"},
  };
  for (const auto& c : cases) {
    const auto asset = table.serve(c.request);
    ASSERT_TRUE(asset.has_value()) << c.request;
    EXPECT_EQ(asset->path, c.served) << c.request;
    // Bytes are compared with the original file for the expected path, so a right path with wrong
    // content also fails.
    EXPECT_EQ(asset->bytes, files_.at(c.served)) << c.request;
  }
}

TEST_F(AssetTableTest, ContentTypesComeFromTheExtension) {
  Packed p(dir_.path());
  const auto table = p.table();
  EXPECT_EQ(table.serve("/")->mime_type, "text/html; charset=utf-8");
  EXPECT_EQ(table.serve("/assets/index-Dj38-D7s.js")->mime_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(table.serve("/assets/index-C6ft6q26.css")->mime_type, "text/css; charset=utf-8");
  EXPECT_EQ(table.serve("/course/09.png")->mime_type, "image/png");
  EXPECT_EQ(table.serve("/vite.svg")->mime_type, "image/svg+xml");
  // Without a known extension, the type is taken from the leading bytes; unknown bytes give the
  // generic binary type.
  EXPECT_EQ(qorn::shell::mime_type_for("/x/NOEXT", "\x89PNG...."), "image/png");
  EXPECT_EQ(qorn::shell::mime_type_for("/x/noext", "<!DOCTYPE html>"), "text/html; charset=utf-8");
  EXPECT_EQ(qorn::shell::mime_type_for("/x/data.bin", "\x01\x02"), "application/octet-stream");
}

TEST_F(AssetTableTest, WithoutAnIndexUnknownPathsFindNothing) {
  qorn::testing::TempDir other;
  qorn::testing::write_bytes(other / "logo.png", png_like(100, 1));
  Packed p(other.path());
  // With no /index.html packed, even "/" has no fallback, but an existing file is still served.
  EXPECT_FALSE(p.table().serve("/").has_value());
  EXPECT_TRUE(p.table().serve("/logo.png").has_value());
}

TEST_F(AssetTableTest, AMissingFolderIsAnError) {
  auto r = qorn::tools::pack_folder(dir_.path() / "nope", {});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("not found"), std::string::npos);
}

TEST_F(AssetTableTest, TheCacheIsReusedOnlyForTheSameBytes) {
  qorn::testing::TempDir cache;
  qorn::tools::PackOptions options;
  options.cache_dir = cache.path();
  Packed first(dir_.path(), options);
  std::size_t cached = 0;
  for (const auto& e : std::filesystem::directory_iterator(cache.path())) cached += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(cached, files_.size() - 1);  // the two identical images share one entry
  // A cache file whose bytes do not decode to the file's content is not used.
  for (const auto& e : std::filesystem::directory_iterator(cache.path())) qorn::testing::write_bytes(e.path(), "junk");
  // Every cache file now holds junk, yet each key must still read back its original bytes.
  Packed second(dir_.path(), options);
  for (const auto& [key, bytes] : files_) EXPECT_EQ(*second.table().read(key), bytes) << key;
}

TEST_F(AssetTableTest, BrokenStoredBytesAreNotServed) {
  Packed p(dir_.path());
  // Filling the whole blob with 0xff makes every stored stream undecodable; read and serve must
  // then return no value.
  for (auto& b : p.blob) b = 0xff;
  EXPECT_FALSE(p.table().read("/index.html").has_value());
  EXPECT_FALSE(p.table().serve("/").has_value());
}

// The table compiled into this build holds exactly the front-end folder.
TEST(EmbeddedAssetsTest, HoldEveryFileOfTheFrontEndFolder) {
  const auto& table = qorn::shell::detail::embedded_assets();
  const fs::path dir = QORN_TEST_FRONTEND_DIR;
  std::size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    ++count;
    // The key is the file's path relative to the folder, with forward slashes and a leading slash.
    const std::string key = "/" + fs::relative(e.path(), dir).generic_string();
    const auto bytes = table.read(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(*bytes, qorn::testing::read_bytes(e.path())) << key;
  }
  // Together with every file on disk being found, an equal count rules out extra entries in the
  // table.
  EXPECT_EQ(table.entries().size(), count);
  ASSERT_TRUE(table.serve("/").has_value());
  EXPECT_EQ(table.serve("/")->path, "/index.html");
}

}  // namespace
