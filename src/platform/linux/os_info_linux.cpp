/*
 * Collects the operating-system facts for Linux. os_facts calls uname once and passes the result
 * to system_version, which reads VERSION_ID from the os-release files and falls back to the kernel
 * release. The locale comes from the environment and is turned into a BCP 47 tag by
 * bcp47_from_posix_locale.
 */
#include "platform/os_info.hpp"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "platform/platform.hpp"

namespace qorn::platform {
namespace {

// VERSION_ID of os-release ("12"); a rolling distribution has none, and then
// the kernel release stands in.
std::string system_version(const utsname& u, bool have_uname) {
  // /etc/os-release is tried before /usr/lib/os-release. A file that cannot be opened yields no
  // lines, and the next one is tried.
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VERSION_ID=", 0) != 0) continue;
      auto v = line.substr(11);
      // One pair of matching quotes is stripped, so VERSION_ID="12" gives 12. A lone or mismatched
      // quote is kept as it is.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
      if (!v.empty()) return v;
    }
  }
  return have_uname ? u.release : "unknown";
}

std::optional<std::string> env_locale() {
  // The same order the C library consults for messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // The first variable that is set and not empty decides, even when it converts to none, so
    // LC_ALL=C hides LANG.
    if (v != nullptr && *v != '\0') return bcp47_from_posix_locale(v);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> bcp47_from_posix_locale(std::string_view value) {
  // language[_territory][.codeset][@modifier]
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
  std::string out(value);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

OsFacts os_facts() {
  utsname u{};
  const bool have_uname = ::uname(&u) == 0;
  OsFacts f;
  f.platform = std::string(platform_name());
  f.os_type = f.platform;
  f.family = "unix";
  f.version = system_version(u, have_uname);
  f.arch = have_uname ? u.machine : "unknown";
  f.exe_extension = "";
  f.eol = "\n";
  f.locale = env_locale();
  return f;
}

}  // namespace qorn::platform
