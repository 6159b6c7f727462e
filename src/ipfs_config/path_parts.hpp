#pragma once
// Lexical path questions answered the same way everywhere in this module.

#include <filesystem>
#include <optional>

namespace qorn::ipfs_config {

// The folder that holds `path`, or nothing for an empty path, a bare root or
// a single relative name. Trailing separators do not count as a last part,
// so "/a/b/" is held by "/a".
std::optional<std::filesystem::path> containing_folder(const std::filesystem::path& path);

// Whether something exists at `path`. A lookup that fails for another reason
// than absence (a folder without search permission, say) counts as existing,
// so that the caller's next step reports the real error instead of treating
// the entry as missing and overwriting it.
bool entry_present(const std::filesystem::path& path);

}  // namespace qorn::ipfs_config
