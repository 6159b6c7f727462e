#pragma once
// Facts about the operating system that the page may read.

#include <optional>
#include <string>

namespace qorn::platform {

struct OsFacts {
  std::string platform;       // "linux", "windows", "macos"
  std::string os_type;        // likewise
  std::string family;         // "unix" or "windows"
  std::string version;        // the release of the system ("12" on Debian 12)
  std::string arch;           // "x86_64", "aarch64", ...
  std::string exe_extension;  // "" here, "exe" on Windows
  std::string eol;            // "\n" here, "\r\n" on Windows
  std::optional<std::string> locale;  // BCP 47 ("en-US"); none when unset or "C"
};

OsFacts os_facts();

// "en_US.UTF-8" -> "en-US"; "C", "POSIX" and empty -> none.
std::optional<std::string> bcp47_from_posix_locale(std::string_view value);

}  // namespace qorn::platform
