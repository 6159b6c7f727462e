#pragma once
// The dialog plug-in: native open, save and message dialogs (argument shapes
// in dialog_request.hpp). The dialogs run on the main thread and answer when
// the user does; a cancelled file dialog answers null.

#include <memory>

#include "shell/plugin.hpp"

namespace qorn::shell {

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  bool handle(PluginCall& call) override;
};

std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace qorn::shell
