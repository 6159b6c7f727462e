/*
 * Scans /dev/dri for an entry whose name starts with "renderD"; a missing or unreadable folder, or
 * an iteration error, gives false.
 */
#include "platform/graphics.hpp"

#include <filesystem>
#include <system_error>

namespace qorn::platform {

bool has_gpu_render_node() {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/dev/dri", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

}  // namespace qorn::platform
