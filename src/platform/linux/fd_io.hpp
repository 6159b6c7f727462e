#pragma once
// Descriptor helpers shared by the Linux files of the platform layer.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/support/result.hpp"

namespace qorn::platform::linux_detail {

inline std::string errno_text(int err) { return std::system_category().message(err); }

// write(2) may take fewer bytes than offered (pipes, signals); loop until all
// are written or a real error comes.
inline Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace qorn::platform::linux_detail
