/*
 * Implements the shell's path resolver. The per-application folders come from the platform layer's
 * folder set for the stored identifier, with one member picked per method. The resource, document,
 * download and home folders come straight from the platform and need no identifier.
 */
#include "shell/path_resolver.hpp"

#include "platform/platform.hpp"

namespace qorn::shell {
namespace {

// The folders follow the environment, so they are resolved on every call
// rather than cached at start.
template <class Pick>
Result<fs::path> from_dirs(const std::string& identifier, Pick pick) {
  auto dirs = platform::app_dirs(identifier);
  // A failure to resolve the folder set is passed on as the method's error, whichever member was
  // asked for.
  if (!dirs) return std::move(dirs).take_error();
  return pick(*dirs);
}

}  // namespace

Result<fs::path> AppPathResolver::app_data_dir() const {
  // Each method asks for the full set again and keeps one member; nothing is stored between calls.
  return from_dirs(identifier_, [](const platform::AppDirs& d) { return d.app_data; });
}
Result<fs::path> AppPathResolver::app_local_data_dir() const {
  return from_dirs(identifier_, [](const platform::AppDirs& d) { return d.app_local_data; });
}
Result<fs::path> AppPathResolver::app_config_dir() const {
  return from_dirs(identifier_, [](const platform::AppDirs& d) { return d.app_config; });
}
Result<fs::path> AppPathResolver::app_cache_dir() const {
  return from_dirs(identifier_, [](const platform::AppDirs& d) { return d.app_cache; });
}
Result<fs::path> AppPathResolver::app_log_dir() const {
  return from_dirs(identifier_, [](const platform::AppDirs& d) { return d.app_log; });
}
Result<fs::path> AppPathResolver::web_view_data_dir() const {
  return from_dirs(identifier_, [](const platform::AppDirs& d) { return d.web_view_data; });
}
// The resource folder is the folder holding the running executable.
Result<fs::path> AppPathResolver::resource_dir() const { return platform::executable_dir(); }
Result<fs::path> AppPathResolver::document_dir() const { return platform::document_dir(); }
Result<fs::path> AppPathResolver::download_dir() const { return platform::download_dir(); }
Result<fs::path> AppPathResolver::home_dir() const { return platform::home_dir(); }

}  // namespace qorn::shell
