/*
 * Tests utf8_error, which returns nullopt for valid UTF-8 and otherwise a message giving the index
 * of the first bad byte and the length of the bad sequence.
 */
#include "lib/support/utf8.hpp"

#include <gtest/gtest.h>

namespace qorn {
namespace {

TEST(Utf8Error, ValidTextHasNoError) {
  for (std::string_view ok : {"", "#EXTM3U\n", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x94\x8d", "\xf4\x8f\xbf\xbf"}) {
    EXPECT_EQ(utf8_error(ok), std::nullopt) << ok;
  }
}

TEST(Utf8Error, ErrorNamesTheFirstBadByte) {
  EXPECT_EQ(utf8_error("abc\xff"), "invalid utf-8 sequence of 1 bytes from index 3");
  // A sequence cut off at the end is reported as incomplete; a bad continuation byte counts the
  // bytes read so far, which is 2 here.
  EXPECT_EQ(utf8_error("ab\xc3"), "incomplete utf-8 byte sequence from index 2");
  EXPECT_EQ(utf8_error("\xe2\x82x"), "invalid utf-8 sequence of 2 bytes from index 0");
  EXPECT_TRUE(utf8_error("\xc0\x80").has_value());          // overlong
  EXPECT_TRUE(utf8_error("\xed\xa0\x80").has_value());      // surrogate
  EXPECT_TRUE(utf8_error("\xf4\x90\x80\x80").has_value());  // above U+10FFFF
}

}  // namespace
}  // namespace qorn
