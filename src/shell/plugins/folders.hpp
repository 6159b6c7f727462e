#pragma once
// The folders a page may name: the capability's path variables and the base
// directories of the file-system and path commands, both resolved through the
// application's PathResolver.
//
// A base directory is given by name ("AppData") or by its number in the
// page-side enumeration (14), so either form of the script interface works:
//   Cache 2, Config 3, Data 4, LocalData 5, Document 6, Download 7,
//   Resource 11, Temp 12, AppConfig 13, AppData 14, AppLocalData 15,
//   AppCache 16, AppLog 17, Home 21.
// Cache, Config, Data and LocalData are recognised but not resolved: they are
// outside every scope the page holds.

#include <filesystem>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"
#include "shell/plugins/scope_pattern.hpp"
#include "shell/shell.hpp"

namespace qorn::shell {

enum class BaseDirectory {
  cache = 2,
  config = 3,
  data = 4,
  local_data = 5,
  document = 6,
  download = 7,
  resource = 11,
  temp = 12,
  app_config = 13,
  app_data = 14,
  app_local_data = 15,
  app_cache = 16,
  app_log = 17,
  home = 21,
};

// "unknown base directory {value}" for anything else.
Result<BaseDirectory> parse_base_directory(const nlohmann::json& value);
Result<std::filesystem::path> base_directory_path(const PathResolver& folders, BaseDirectory dir);
Result<std::filesystem::path> variable_path(const PathResolver& folders, PathVariable variable);

// `path` made absolute against `base` when given (an absolute `path` stays as
// it is, as joining does), then lexically normalised: "." and ".." resolved,
// no trailing separator. A relative path without a base, an empty path and a
// path holding NUL are errors.
Result<std::filesystem::path> resolve_call_path(const PathResolver& folders, const std::string& path,
                                                const nlohmann::json& base);

}  // namespace qorn::shell
