#pragma once
// The application's folders from its identifier, through the platform layer.

#include <string>

#include "shell/shell.hpp"

namespace qorn::shell {

class AppPathResolver final : public PathResolver {
 public:
  explicit AppPathResolver(std::string identifier) : identifier_(std::move(identifier)) {}

  Result<fs::path> app_data_dir() const override;
  Result<fs::path> app_local_data_dir() const override;
  Result<fs::path> app_config_dir() const override;
  Result<fs::path> app_cache_dir() const override;
  Result<fs::path> app_log_dir() const override;
  Result<fs::path> resource_dir() const override;
  Result<fs::path> document_dir() const override;
  Result<fs::path> download_dir() const override;
  Result<fs::path> home_dir() const override;
  // Where the web view keeps its data: <local data>/EBWebView.
  Result<fs::path> web_view_data_dir() const;

 private:
  std::string identifier_;
};

}  // namespace qorn::shell
