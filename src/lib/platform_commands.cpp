/*
 * Answers the platform queries from the platform layer's name, counting only "android" and "ios"
 * as mobile.
 */
#include "lib/platform_commands.hpp"

#include <string>

#include "platform/platform.hpp"

namespace qorn::lib {
namespace {

bool is_mobile_platform(std::string_view platform) { return platform == "android" || platform == "ios"; }

}  // namespace

Json get_platform() { return std::string(platform::platform_name()); }

Json get_platform_info(std::string_view app_version) {
  const std::string_view name = platform::platform_name();
  const bool mobile = is_mobile_platform(name);
  Json info = Json::object();
  // ipfs_supported is a constant true on every platform, and is_desktop is always the negation of
  // is_mobile.
  info["ipfs_supported"] = true;
  info["is_desktop"] = !mobile;
  info["is_mobile"] = mobile;
  info["platform"] = std::string(name);
  info["version"] = std::string(app_version);
  return info;
}

}  // namespace qorn::lib
