/*
 * Checks that get_platform answers "linux" and that get_platform_info's compact JSON lists its
 * keys sorted, with the given version passed through.
 */
#include "lib/platform_commands.hpp"

#include <gtest/gtest.h>

#include "lib/support/json_output.hpp"

namespace qorn::lib {
namespace {

TEST(PlatformCommandsTest, PlatformIsLinux) { EXPECT_EQ(get_platform(), Json("linux")); }

TEST(PlatformCommandsTest, PlatformInfoKeysComeOutSorted) {
  EXPECT_EQ(dump_compact(get_platform_info("3.0.16")),
            R"({"ipfs_supported":true,"is_desktop":true,"is_mobile":false,"platform":"linux","version":"3.0.16"})");
}

}  // namespace
}  // namespace qorn::lib
