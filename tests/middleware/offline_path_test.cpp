/*
 * Unit tests of the offline path helpers. clean_offline_path strips leading slashes and then one
 * "ipfs/" prefix. is_refused_offline_path rejects climbing, absolute, drive, backslash,
 * encoded-dot, NUL and over-long paths. names_node_private_entry spots private node entries by
 * their first component. offline_candidates combines these into the ordered list of lookup paths.
 * Each case table is checked entry by entry, with the input in the failure message.
 */
#include "middleware/offline_path.hpp"

#include <string>

#include <gtest/gtest.h>

namespace qorn::middleware {
namespace {

namespace fs = std::filesystem;

struct CleanCase {
  std::string raw, cleaned;
};

TEST(CleanOfflinePath, StripsLeadingSlashesThenOneIpfsPrefix) {
  const CleanCase cases[] = {
      {"/ipfs/QmCid/720p.m3u8", "QmCid/720p.m3u8"},
      {"//ipfs/ipfs/x.webp", "ipfs/x.webp"},
      {"///QmCid/a.kyxx", "QmCid/a.kyxx"},
      {"/IPFS/x", "IPFS/x"},
      {"/ipfs", "ipfs"},
      {"/ipfs/", ""},
      {"", ""},
      {"/", ""},
      {"ipfs/x", "x"},
      {"/ipfsx/y", "ipfsx/y"},
      {"/ipfs//etc/passwd", "/etc/passwd"},
  };
  // The "ipfs" prefix match is case-sensitive ("/IPFS/x" keeps it). "/ipfs//etc/passwd" leaves an
  // absolute path, which the refusal check must then catch.
  for (const auto& c : cases) EXPECT_EQ(clean_offline_path(c.raw), c.cleaned) << c.raw;
}

TEST(RefusedOfflinePath, RefusesClimbingAbsoluteEncodedAndLongPaths) {
  const std::string refused[] = {
      "..",           "../x",           "a/../b",        "a/..",        "a/...",       "a/.. /b",
      "C:/Windows",   "c:x",            "a\\b",          "..\\x",       "a%2e%2e/b",   "%2E%2E/x",
      "x%2Ey",        "/etc/passwd",    std::string("a\0b", 3),        std::string(MAX_OFFLINE_PATH_BYTES + 1, 'a'),
  };
  // "a/..." and "a/.. /b" are refused, while "a/./b" and "a..b/c" pass. "x%2Ey" shows that a
  // single encoded dot is enough for refusal.
  for (const auto& p : refused) EXPECT_TRUE(is_refused_offline_path(p)) << p;
  const std::string allowed[] = {"QmCid/720p.m3u8", "", "a/./b", "a..b/c", ".hidden", "a/.x", "%20x", "1:2",
                                 std::string(MAX_OFFLINE_PATH_BYTES, 'a')};
  // The length limit is inclusive: exactly MAX_OFFLINE_PATH_BYTES bytes passes, and one more byte
  // is refused.
  for (const auto& p : allowed) EXPECT_FALSE(is_refused_offline_path(p)) << p;
}

TEST(NodePrivateEntry, FirstComponentIgnoringCaseAndTrailingDotsAndSpaces) {
  const char* private_paths[] = {"config",     "CONFIG",     "Config.",        "config ..", "keystore/self",
                                 "datastore/000001.log",     "blocks/AB/x.data", "repo.lock", "api",
                                 "datastore_spec",           "version",          "./config",  "//config",
                                 ". /KeyStore/k"};
  // Only the first real component counts, after "." and empty components are skipped, with case,
  // trailing dots and trailing spaces ignored. So "Config." and ". /KeyStore/k" match, but
  // "QmCid/config", "configs" and "ipfs/config" do not.
  for (const char* p : private_paths) EXPECT_TRUE(names_node_private_entry(p)) << p;
  const char* public_paths[] = {"QmCid/config", "configs", "xconfig", "", "QmCid/720p.m3u8", "api2", "ipfs/config"};
  for (const char* p : public_paths) EXPECT_FALSE(names_node_private_entry(p)) << p;
}

TEST(OfflineCandidates, VideosThenIpfsThenTheAndroidFolders) {
  const auto c = offline_candidates("/base", "QmCid/720p.m3u8");
  ASSERT_EQ(c.size(), 4U);
  EXPECT_EQ(c[0], fs::path("/base/videos/QmCid/720p.m3u8"));
  EXPECT_EQ(c[1], fs::path("/base/ipfs/QmCid/720p.m3u8"));
  EXPECT_EQ(c[2], fs::path("/storage/emulated/0/Android/data/com.qorn.xa/files/QmCid/720p.m3u8"));
  // The last two folders are fixed absolute paths that ignore the base.
  EXPECT_EQ(c[3], fs::path("/storage/emulated/0/Android/data/com.qorn.xa/files/Documents/qorn/videos/QmCid/720p.m3u8"));
}

TEST(OfflineCandidates, PrivateEntrySkipsOnlyTheIpfsFolder) {
  const auto c = offline_candidates("/base", "CONFIG");
  // Only the ipfs candidate is dropped, so three remain in their usual order.
  ASSERT_EQ(c.size(), 3U);
  EXPECT_EQ(c[0], fs::path("/base/videos/CONFIG"));
  EXPECT_EQ(c[1], fs::path("/storage/emulated/0/Android/data/com.qorn.xa/files/CONFIG"));
}

TEST(OfflineCandidates, EmptyBaseGivesRelativeFolders) {
  const auto c = offline_candidates("", "a.webp");
  ASSERT_EQ(c.size(), 4U);
  // An empty base still yields the candidates, with relative folder paths.
  EXPECT_EQ(c[0], fs::path("videos/a.webp"));
  EXPECT_EQ(c[1], fs::path("ipfs/a.webp"));
}

TEST(OfflineCandidates, RefusedPathHasNone) {
  // A refused path yields no candidates at all, so no lookup happens.
  EXPECT_TRUE(offline_candidates("/base", "../../x").empty());
  EXPECT_TRUE(offline_candidates("/base", "a%2e%2e/x").empty());
}

}  // namespace
}  // namespace qorn::middleware
