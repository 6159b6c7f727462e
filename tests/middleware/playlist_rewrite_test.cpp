/*
 * Unit tests of the playlist rewrite. split_playlist_lines cuts text at line feeds and removes one
 * carriage return directly before each. rewrite_playlist_line appends ?offline=true to segment and
 * poster references and to key references in #EXT-X-KEY lines, logging each change.
 * rewrite_playlist joins the rewritten lines with bare line feeds. The case tables pin down
 * trailing line ends, stray carriage returns, existing queries, letter case, trailing spaces and
 * which key form is rewritten.
 */
#include "middleware/playlist_rewrite.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/support/log.hpp"
#include "support/log_capture.hpp"

namespace qorn::middleware {
namespace {

using Lines = std::vector<std::string_view>;

TEST(SplitPlaylistLines, LineFeedsWithOptionalCarriageReturn) {
  EXPECT_EQ(split_playlist_lines(""), Lines{});
  // A lone line feed gives one empty line, while a line feed after text adds no empty line.
  EXPECT_EQ(split_playlist_lines("\n"), Lines{""});
  EXPECT_EQ(split_playlist_lines("a"), Lines{"a"});
  EXPECT_EQ(split_playlist_lines("a\n"), Lines{"a"});
  EXPECT_EQ(split_playlist_lines("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_playlist_lines("a\n\nb"), (Lines{"a", "", "b"}));
  // A carriage return inside a line is kept; only one directly before a line feed is removed, as
  // "a\r\r\n" shows.
  EXPECT_EQ(split_playlist_lines("a\rb\n"), Lines{"a\rb"});
  EXPECT_EQ(split_playlist_lines("a\r\r\n"), Lines{"a\r"});
  // A carriage return without a line feed after it stays in the last line.
  EXPECT_EQ(split_playlist_lines("a\nb\r"), (Lines{"a", "b\r"}));
}

struct LineCase {
  std::string line, expected;
};

TEST(RewritePlaylistLine, SegmentsPostersAndKeys) {
  // Only names ending in lowercase ".kyxx" or ".webp", with no query and no trailing space, gain
  // the query. "kyxx" without a dot is left alone.
  const LineCase cases[] = {
      {"content12.kyxx", "content12.kyxx?offline=true"},
      {".kyxx", ".kyxx?offline=true"},
      {"kyxx", "kyxx"},
      {"720p/poster.webp", "720p/poster.webp?offline=true"},
      {".webp", ".webp?offline=true"},
      {"a.kyxx?x=1", "a.kyxx?x=1"},
      {"720p/1.webp?x=1", "720p/1.webp?x=1"},
      {"A.KYXX", "A.KYXX"},
      {"a.kyxx ", "a.kyxx "},
      {"#EXTINF:4.0,", "#EXTINF:4.0,"},
      {"", ""},
      {"#EXTM3U", "#EXTM3U"},
      // Key tags: the quoted form wins over the comma form, which wins over
      // the bare one; only the winning form is rewritten.
      {"#EXT-X-KEY:METHOD=AES-128,URI=\"key.kyxk\"", "#EXT-X-KEY:METHOD=AES-128,URI=\"key.kyxk?offline=true\""},
      {"#EXT-X-KEY:METHOD=AES-128,URI=\"key.kyxk\",IV=0x1",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"key.kyxk?offline=true\",IV=0x1"},
      {"#EXT-X-KEY:URI=a.kyxk,IV=0x1", "#EXT-X-KEY:URI=a.kyxk?offline=true,IV=0x1"},
      {"#EXT-X-KEY:URI=a.kyxk", "#EXT-X-KEY:URI=a.kyxk?offline=true"},
      {"#EXT-X-KEY:URI=\"a.kyxk\",X=b.kyxk,Y=c.kyxk", "#EXT-X-KEY:URI=\"a.kyxk?offline=true\",X=b.kyxk,Y=c.kyxk"},
      {"#EXT-X-KEY:X=a.kyxk,Y=b.kyxk,Z=c.kyxk", "#EXT-X-KEY:X=a.kyxk?offline=true,Y=b.kyxk?offline=true,Z=c.kyxk"},
      {"#EXT-X-KEY:A=\"a.kyxk\"B=\"b.kyxk\"", "#EXT-X-KEY:A=\"a.kyxk?offline=true\"B=\"b.kyxk?offline=true\""},
      {"#EXT-X-KEY:a.kyxkb.kyxk", "#EXT-X-KEY:a.kyxk?offline=trueb.kyxk?offline=true"},
      {"#EXT-X-KEY:METHOD=NONE", "#EXT-X-KEY:METHOD=NONE"},
      {"#EXT-X-KEY", "#EXT-X-KEY"},
      {"#ext-x-key:URI=\"key.kyxk\"", "#ext-x-key:URI=\"key.kyxk\""},
      {"URI=\"key.kyxk\"", "URI=\"key.kyxk\""},
      // A key tag whose line ends like a segment is a segment line.
      {"#EXT-X-KEY:URI=key.kyxk,X=a.kyxx", "#EXT-X-KEY:URI=key.kyxk,X=a.kyxx?offline=true"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_playlist_line(c.line), c.expected) << c.line;
}

TEST(RewritePlaylistLine, LogsEachChange) {
  log::set_filter("info");
  testing::LogCapture logs;
  (void)rewrite_playlist_line("content12.kyxx");
  (void)rewrite_playlist_line("#EXT-X-KEY:URI=\"key.kyxk\"");
  (void)rewrite_playlist_line("#EXTINF:4.0,");
  // Unchanged lines log nothing, so three calls give two lines.
  EXPECT_EQ(logs.texts(log::middleware),
            (std::vector<std::string>{"🔄 Modified segment: content12.kyxx -> content12.kyxx?offline=true",
                                      "🔑 Modified key line: #EXT-X-KEY:URI=\"key.kyxk\" -> "
                                      "#EXT-X-KEY:URI=\"key.kyxk?offline=true\""}));
}

TEST(RewritePlaylist, CrLfBecomesLfWithoutFinalLineEnd) {
  const std::string in =
      "#EXTM3U\r\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.kyxk\"\r\n#EXTINF:4.0,\r\ncontent0.kyxx\r\n\r\n#EXT-X-ENDLIST\r\n";
  // The empty line before #EXT-X-ENDLIST survives as a blank line; only the final line end is
  // dropped.
  EXPECT_EQ(rewrite_playlist(in),
            "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.kyxk?offline=true\"\n#EXTINF:4.0,\n"
            "content0.kyxx?offline=true\n\n#EXT-X-ENDLIST");
  EXPECT_EQ(rewrite_playlist(""), "");
  // "\n" splits into one empty line and joins to empty text. "\n\n" gives two empty lines joined
  // by one line feed.
  EXPECT_EQ(rewrite_playlist("\n"), "");
  EXPECT_EQ(rewrite_playlist("\n\n"), "\n");
}

}  // namespace
}  // namespace qorn::middleware
