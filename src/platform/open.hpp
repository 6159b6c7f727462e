#pragma once
// Handing a link or a file to the desktop's default handler.

#include <filesystem>
#include <string_view>

#include "lib/support/result.hpp"

namespace qorn::platform {

// Starts the default handler of `target` (a URL or a path) and returns once
// it has started; the handler's own end is not awaited. The error is the
// system's text.
Status open_with_default_handler(std::string_view target);

// Shows the folder that holds `path` in the file manager.
Status reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace qorn::platform
