#pragma once
// The file-system plug-in: "plugin:fs|..." commands, each path checked
// against the combined scope of the call. Argument shapes: fs_commands.hpp.

#include <memory>

#include "shell/plugin.hpp"

namespace qorn::shell {

class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }
  bool handle(PluginCall& call) override;
};

std::unique_ptr<Plugin> make_fs_plugin();

}  // namespace qorn::shell
