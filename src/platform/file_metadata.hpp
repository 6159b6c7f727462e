#pragma once
// Metadata of a file or folder, with the reason when there is none.

#include <cstdint>
#include <filesystem>
#include <string>

namespace qorn::platform {

struct FileMetadata {
  std::uint64_t size = 0;
  bool is_file = false;
  bool is_dir = false;
  bool readonly = false;  // no write permission bit set
};

struct MetadataError {
  std::string message;  // the system's text
  std::string kind;     // a short name for the kind: "NotFound", "PermissionDenied", ...
};

// Follows symbolic links. Exactly one of the two is filled.
struct MetadataOutcome {
  bool ok = false;
  FileMetadata metadata;
  MetadataError error;
};

MetadataOutcome file_metadata(const std::filesystem::path& path);

}  // namespace qorn::platform
