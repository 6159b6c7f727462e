#pragma once
// The path plug-in: "plugin:path|..." commands (path_commands.hpp) and the
// separator and delimiter of this platform, given to the page at load as
// window.__QORN__.path = {sep, delimiter}.

#include <memory>

#include "shell/plugin.hpp"

namespace qorn::shell {

class PathPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }
  std::string init_script(const AppHandle& app) const override;
  bool handle(PluginCall& call) override;
};

std::unique_ptr<Plugin> make_path_plugin();

}  // namespace qorn::shell
