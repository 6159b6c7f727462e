/*
 * Linux file operations over raw descriptors: a whole-file read, a truncating write, and a replace
 * that goes through a temporary file in the target's own folder so the rename swaps whole files.
 */
#include "platform/files.hpp"

#include "platform/linux/fd_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include <fmt/format.h>

namespace qorn::platform {

using linux_detail::errno_text;
using linux_detail::write_all;

std::string error_text(const std::error_code& ec) { return ec.message(); }

Status atomic_replace_file(const std::filesystem::path& target, std::string_view bytes) {
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::random_device rd;
  // A random hex suffix together with O_EXCL means an existing file of that name makes open fail
  // instead of being overwritten.
  const auto temp = folder / fmt::format(".{}.{:x}.tmp", target.filename().native(), rd());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(errno_text(errno));
  Status written = write_all(fd, bytes);
  // The data is synced before the rename, so the new name never points at unwritten bytes.
  if (written && ::fsync(fd) != 0) written = make_error(errno_text(errno));
  // A close error is reported only when writing and syncing succeeded, so the first failure's text
  // wins.
  if (::close(fd) != 0 && written) written = make_error(errno_text(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // errno is saved because unlink may overwrite it.
    const int err = errno;
    ::unlink(temp.c_str());
    return make_error(errno_text(err));
  }
  // Make the rename itself durable.
  if (const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_TRUNC empties the file before writing, so a failure part way leaves a partial file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(errno_text(errno));
  Status written = write_all(fd, bytes);
  if (::close(fd) != 0 && written) written = make_error(errno_text(errno));
  return written;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(errno_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    // EINTR retries the read, and 0 marks end of file, so an empty file gives an empty string.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return make_error(errno_text(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace qorn::platform
