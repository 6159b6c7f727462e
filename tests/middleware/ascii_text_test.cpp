#include "middleware/text_replace.hpp"

#include <gtest/gtest.h>

namespace qorn::middleware {
namespace {

TEST(TextReplace, EveryNonOverlappingOccurrence) {
  EXPECT_EQ(replace_all("a/x/x", "x", "yy"), "a/yy/yy");
  EXPECT_EQ(replace_all("abc", "", "z"), "abc");
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace_all("key.kyxk\",key.kyxk", "key.kyxk\"", "key.kyxk?offline=true\""),
            "key.kyxk?offline=true\",key.kyxk");
  EXPECT_EQ(replace_all("", "x", "y"), "");
}

}  // namespace
}  // namespace qorn::middleware
