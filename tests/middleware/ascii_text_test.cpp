#include "middleware/ascii_text.hpp"

#include <gtest/gtest.h>

namespace qorn::middleware {
namespace {

TEST(AsciiText, EveryNonOverlappingOccurrence) {
  EXPECT_EQ(replace_all("a/x/x", "x", "yy"), "a/yy/yy");
  EXPECT_EQ(replace_all("abc", "", "z"), "abc");
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace_all("key.kyxk\",key.kyxk", "key.kyxk\"", "key.kyxk?offline=true\""),
            "key.kyxk?offline=true\",key.kyxk");
  EXPECT_EQ(replace_all("", "x", "y"), "");
}

TEST(AsciiText, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Content-TYPE \xc3\x89"), "content-type \xc3\x89");
  EXPECT_TRUE(ascii_iequals("HoSt", "host"));
  EXPECT_FALSE(ascii_iequals("hosts", "host"));
  EXPECT_FALSE(ascii_iequals("\xc3\x89", "\xc3\xa9"));
}

}  // namespace
}  // namespace qorn::middleware
