#pragma once
// `get_platform` and `get_platform_info`.

#include <string_view>

#include "lib/command_reply.hpp"

namespace qorn::lib {

// The operating system's text: "linux" on this build.
Json get_platform();

// {"ipfs_supported", "is_desktop", "is_mobile", "platform", "version"}; the
// JSON object type keeps its keys sorted, which is the order the page gets.
Json get_platform_info(std::string_view app_version);

}  // namespace qorn::lib
