#pragma once
// The path commands of the page: pure text work on paths plus the lookup of
// the application's folders. Paths use "/" on this build.
//
// Arguments and results (JSON):
//   resolve_directory {"directory": base (folders.hpp), "path"?: text} -> text
//   join    {"paths": [text, ...]} -> text (normalised; a later absolute
//           part replaces what came before)
//   resolve {"paths": [text, ...]} -> text, absolute against the working folder
//   normalize {"path": text} -> text ("." for an empty path)
//   basename {"path": text, "ext"?: text} -> text (without `ext` when it ends so)
//   dirname  {"path": text} -> text
//   extname  {"path": text} -> text, without the dot
//   is_absolute {"path": text} -> bool

#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"
#include "shell/shell.hpp"

namespace qorn::shell {

bool path_offers(std::string_view command);
Result<nlohmann::json> run_path_command(const PathResolver& folders, std::string_view command,
                                        const nlohmann::json& args);

}  // namespace qorn::shell
