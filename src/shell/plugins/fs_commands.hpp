#pragma once
// The file-system commands of the page, as a pure function of the folders,
// the call and its combined scope; the plug-in runs it on the blocking pool.
//
// Arguments (JSON objects; `base` is a base directory, see folders.hpp, and
// a relative path needs one):
//   exists, read_text_file, read_file, read_dir, stat, lstat
//       {"path": text, "options": {"baseDir"?: base}}
//   mkdir, remove
//       {"path": text, "options": {"baseDir"?: base, "recursive"?: bool}}
//   write_text_file
//       {"path": text, "data": text,
//        "options": {"baseDir"?: base, "append"?: bool, "create"?: bool (true), "createNew"?: bool}}
//   write_file
//       as write_text_file, with "data": [byte, ...] or {"base64": text}
//   copy_file
//       {"fromPath": text, "toPath": text, "options": {"fromPathBaseDir"?: base, "toPathBaseDir"?: base}}
//   rename
//       {"oldPath": text, "newPath": text, "options": {"oldPathBaseDir"?: base, "newPathBaseDir"?: base}}
// Results: exists -> bool; read_text_file -> text; read_file -> [byte, ...];
// read_dir -> [{"name", "isDirectory", "isFile", "isSymlink"}] sorted by
// name; stat, lstat -> {"isFile", "isDirectory", "isSymlink", "size",
// "mtime" (ms since the epoch), "readonly", "mode"}; the others -> null.
//
// Every path is checked against the scope after normalisation, and the call
// acts on the normalised path, so what was checked is what is touched. A
// write without "append" replaces the file atomically.

#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"
#include "shell/capability.hpp"
#include "shell/shell.hpp"

namespace qorn::shell {

// Whether this build offers the command (the other granted ones answer
// "... is not available in this build").
bool fs_offers(std::string_view command);

// Reads and writes whole files of at most this size: a larger answer would
// have to be held in memory several times over on its way to the page.
inline constexpr std::uintmax_t kFsMaxReadBytes = 64ull << 20;

Result<nlohmann::json> run_fs_command(const PathResolver& folders, std::string_view command,
                                      const nlohmann::json& args, const ResolvedScope& scope);

}  // namespace qorn::shell
