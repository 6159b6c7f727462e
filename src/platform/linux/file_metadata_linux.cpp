/*
 * Reads a path's metadata through stat, which follows symbolic links, and on failure turns errno
 * into the system's message plus a short kind name from kind_name.
 */
#include "platform/file_metadata.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace qorn::platform {
namespace {

// EIO maps to "Other" and any errno not listed maps to "Uncategorized".
const char* kind_name(int err) {
  switch (err) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENAMETOOLONG: return "InvalidFilename";
    case ELOOP: return "FilesystemLoop";
    case EINTR: return "Interrupted";
    case ENOMEM: return "OutOfMemory";
    case EIO: return "Other";
    default: return "Uncategorized";
  }
}

}  // namespace

MetadataOutcome file_metadata(const std::filesystem::path& path) {
  MetadataOutcome out;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // errno is copied at once, before the message lookup can change it.
    const int err = errno;
    out.error = {std::system_category().message(err), kind_name(err)};
    return out;
  }
  out.ok = true;
  out.metadata.size = static_cast<std::uint64_t>(st.st_size);
  out.metadata.is_file = S_ISREG(st.st_mode);
  out.metadata.is_dir = S_ISDIR(st.st_mode);
  // Only permission bits count: mode 0444 gives true and 0200 gives false, whoever the caller is.
  out.metadata.readonly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return out;
}

}  // namespace qorn::platform
