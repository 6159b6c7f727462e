/*
 * Checks how a segment path is taken apart and how the path of another segment is built from it.
 * parse_segment_name gives the file name, the stem with every .kyxx removed, all digits of the
 * stem joined in order, and their 32-bit number. segment_prefix cuts those digits off the stem's
 * end. next_segment_path swaps the file name for prefix plus new number plus .kyxx. segment_folder
 * picks one piece of the path.
 */
#include "middleware/segment_name.hpp"

#include <gtest/gtest.h>

namespace qorn::middleware {
namespace {

// One table row. An empty next means the next path is not checked for that row.
struct NameCase {
  std::string_view path;
  std::string_view digits;
  std::uint32_t number;
  std::string_view next;  // the path of segment number + 1
};

TEST(SegmentName, NumbersAndNextPaths) {
  const NameCase cases[] = {
      {"/ipfs/Q/720p/content12.kyxx", "12", 12, "/ipfs/Q/720p/content13.kyxx"},
      {"/ipfs/Q/720p/intro.kyxx", "", 0, "/ipfs/Q/720p/intro1.kyxx"},
      {"/ipfs/Q/720p/content007.kyxx", "007", 7, "/ipfs/Q/720p/content8.kyxx"},
      {"/ipfs/Q/720p/a1b2.kyxx", "12", 12, "/ipfs/Q/720p/a1b213.kyxx"},
      {"/ipfs/Q/720p/c4294967295.kyxx", "4294967295", 4294967295u, "/ipfs/Q/720p/c0.kyxx"},  // wraps
      {"/ipfs/Q/720p/c4294967296.kyxx", "4294967296", 0, "/ipfs/Q/720p/c1.kyxx"},
      {"/ipfs/Q/720p/c00000000000000000042.kyxx", "00000000000000000042", 42, "/ipfs/Q/720p/c43.kyxx"},
      {"/ipfs/Q/720p/c99999999999999999999999.kyxx", "99999999999999999999999", 0, ""},
      {"/ipfs/Q/720p/1212.kyxx", "1212", 1212, "/ipfs/Q/720p/1213.kyxx"},
      {"/ipfs/Q/720p/.kyxx", "", 0, "/ipfs/Q/720p/1.kyxx"},
  };
  // Several rows show edge cases. Leading zeros are dropped from the new name. A stem without
  // digits gets 1 appended. For a1b2, the joined digits 12 are not its ending, so the whole stem
  // stays as the prefix and 13 is appended.
  for (const auto& c : cases) {
    const SegmentName name = parse_segment_name(c.path);
    EXPECT_EQ(name.digits, c.digits) << c.path;
    EXPECT_EQ(name.number, c.number) << c.path;
    if (!c.next.empty()) {
      // name.number + 1 is 32-bit unsigned arithmetic, so 4294967295 wraps to 0 and c0 follows.
      EXPECT_EQ(next_segment_path(c.path, name, name.number + 1), c.next) << c.path;
    }
  }
}

TEST(SegmentName, OverflowIsZeroWithoutCuttingTheDigits) {
  // Too large for 32 bits: segment 0, but the prefix still loses the digits.
  const SegmentName name = parse_segment_name("/ipfs/Q/720p/c4294967296.kyxx");
  EXPECT_EQ(name.number, 0u);
  EXPECT_EQ(segment_prefix(name.stem, name.digits), "c");
  EXPECT_EQ(next_segment_path("/ipfs/Q/720p/c4294967296.kyxx", name, 1), "/ipfs/Q/720p/c1.kyxx");
}

TEST(SegmentName, StemDropsEverySuffix) {
  // Every .kyxx in the file name is removed wherever it sits, so a.kyxx5.kyxx has stem a5 and
  // digits 5.
  const SegmentName name = parse_segment_name("/x/y/a.kyxx5.kyxx");
  EXPECT_EQ(name.file_name, "a.kyxx5.kyxx");
  EXPECT_EQ(name.stem, "a5");
  EXPECT_EQ(name.digits, "5");
}

TEST(SegmentName, NameNotTextGivesEmptyFileName) {
  // The byte 0xFF is never valid UTF-8, and such a name yields an empty file name and segment 0.
  const SegmentName name = parse_segment_name("/ipfs/Q/720p/\xff" "3.kyxx");
  EXPECT_EQ(name.file_name, "");
  EXPECT_EQ(name.number, 0u);
}

// An empty string, any non-digit, or a value past 32 bits gives 0. Leading zeros do not count
// toward the size.
TEST(SegmentName, ParseNumber) {
  EXPECT_EQ(parse_segment_number(""), 0u);
  EXPECT_EQ(parse_segment_number("0"), 0u);
  EXPECT_EQ(parse_segment_number("4294967295"), 4294967295u);
  EXPECT_EQ(parse_segment_number("4294967296"), 0u);
  EXPECT_EQ(parse_segment_number("0004294967295"), 4294967295u);
  EXPECT_EQ(parse_segment_number("12a"), 0u);
}

TEST(SegmentName, Prefix) {
  EXPECT_EQ(segment_prefix("content12", "12"), "content");
  EXPECT_EQ(segment_prefix("content1212", "1212"), "content");
  EXPECT_EQ(segment_prefix("a1212", "12"), "a");  // cut as often as it ends with them
  EXPECT_EQ(segment_prefix("c1212", "12"), "c");
  EXPECT_EQ(segment_prefix("intro", ""), "intro");
  EXPECT_EQ(segment_prefix("12", "12"), "");
}

TEST(SegmentName, NextPathReplacesEveryOccurrence) {
  // The file name also occurring earlier in the path is replaced there too.
  const SegmentName name = parse_segment_name("/ipfs/1.kyxx/720p/1.kyxx");
  EXPECT_EQ(next_segment_path("/ipfs/1.kyxx/720p/1.kyxx", name, 2), "/ipfs/2.kyxx/720p/2.kyxx");
}

TEST(SegmentName, Folder) {
  // The folder is the third piece when the path is split on '/', counting the empty piece before a
  // leading slash. With fewer pieces it is empty.
  EXPECT_EQ(segment_folder("/ipfs/Q/720p/content12.kyxx"), "Q");
  EXPECT_EQ(segment_folder("/ipfs/Q/480p/content12.kyxx"), "Q");
  EXPECT_EQ(segment_folder("/ipfs/Q"), "Q");
  EXPECT_EQ(segment_folder("/ipfs/"), "");
  EXPECT_EQ(segment_folder("/ipfs"), "");
  EXPECT_EQ(segment_folder("/a.kyxx"), "");
  EXPECT_EQ(segment_folder("x/y/z/w"), "z");
}

}  // namespace
}  // namespace qorn::middleware
