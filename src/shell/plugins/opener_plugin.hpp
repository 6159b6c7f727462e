#pragma once
// The opener plug-in: links and files handed to the system's handlers,
// within the call's scope ({"url": <glob>} and {"path": <pattern>} values;
// deny wins). Its page script hands link clicks that would open a new window
// (a plain left click on a link with target "_blank", or a click with Ctrl,
// Shift or Meta held) whose address is http, https, mailto or tel to the
// system instead of the web view.
//
// Arguments (JSON), each answering null:
//   open_url           {"url": text, "with"?: null}
//   open_path          {"path": text, "with"?: null}
//   reveal_item_in_dir {"path": text} or {"paths": [text, ...]}
// Refusals: "Not allowed to open url {url}", "Not allowed to open path {path}".

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "lib/support/result.hpp"
#include "shell/plugin.hpp"

namespace qorn::shell {

// A URL is checked with its scheme in lower case, so "HTTPS://" is no way
// around a deny rule.
Status check_open_url(const ResolvedScope& scope, std::string_view url);
// The normalised path that was checked, which is the one to open.
Result<std::filesystem::path> check_open_path(const ResolvedScope& scope, const PathResolver& folders,
                                              std::string_view path);

class OpenerPlugin final : public Plugin {
 public:
  struct System {
    std::function<Status(std::string_view target)> open;
    std::function<Status(const std::filesystem::path& path)> reveal;
  };
  explicit OpenerPlugin(System system) : system_(std::move(system)) {}
  std::string_view name() const override { return "opener"; }
  std::string init_script(const AppHandle& app) const override;
  bool handle(PluginCall& call) override;

 private:
  System system_;
};

// With xdg-open behind it.
std::unique_ptr<Plugin> make_opener_plugin();

// The commands without the plug-in around them, so tests can run them with a
// recording System.
Result<nlohmann::json> run_opener_command(const OpenerPlugin::System& system, const PathResolver& folders,
                                          std::string_view command, const nlohmann::json& args,
                                          const ResolvedScope& scope);

}  // namespace qorn::shell
