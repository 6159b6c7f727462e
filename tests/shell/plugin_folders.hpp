#pragma once
// The application's folders laid out in a temporary folder the way the Linux
// build lays them out under a home folder: data, local data and
// configuration share one folder, the cache has its own with the logs in it.

#include <filesystem>

#include "shell/capability.hpp"
#include "shell/shell.hpp"
#include "support/temp_dir.hpp"

namespace qorn::testing {

class PluginFolders final : public shell::PathResolver {
 public:
  PluginFolders() {
    for (const auto& d : {app_data(), cache(), cache() / "logs", home() / "Documents", home() / "Downloads", resource()}) {
      std::filesystem::create_directories(d);
    }
  }
  std::filesystem::path home() const { return tmp_.path() / "home"; }
  std::filesystem::path app_data() const { return home() / ".local/share/com.qorn.ufz"; }
  std::filesystem::path cache() const { return home() / ".cache/com.qorn.ufz"; }
  std::filesystem::path resource() const { return tmp_.path() / "opt/qorn-xa"; }
  std::filesystem::path outside() const { return tmp_.path() / "elsewhere"; }
  const std::filesystem::path& tmp_root() const { return tmp_.path(); }

  Result<std::filesystem::path> app_data_dir() const override { return app_data(); }
  Result<std::filesystem::path> app_local_data_dir() const override { return app_data(); }
  Result<std::filesystem::path> app_config_dir() const override { return app_data(); }
  Result<std::filesystem::path> app_cache_dir() const override { return cache(); }
  Result<std::filesystem::path> app_log_dir() const override { return cache() / "logs"; }
  Result<std::filesystem::path> resource_dir() const override { return resource(); }
  Result<std::filesystem::path> document_dir() const override { return home() / "Documents"; }
  Result<std::filesystem::path> download_dir() const override { return home() / "Downloads"; }
  Result<std::filesystem::path> home_dir() const override { return home(); }

 private:
  TempDir tmp_;
};

// The scope a call from the main window's page runs with.
inline shell::ResolvedScope granted_scope(std::string_view plugin, std::string_view command) {
  auto scope = shell::check_call(shell::generated_capability(), plugin, command, "main", true);
  return scope ? std::move(*scope) : shell::ResolvedScope{};
}

}  // namespace qorn::testing
