#pragma once
// The os plug-in: the operating system's facts, given to the page at load as
// window.__QORN__.os = {platform, version, arch, family, os_type,
// exe_extension, eol, locale} (frozen; locale is null when unset), and as the
// commands arch, exe_extension, family, locale, os_type, platform and
// version, which take no arguments and answer the same values.

#include <memory>

#include "platform/os_info.hpp"
#include "shell/plugin.hpp"

namespace qorn::shell {

class OsPlugin final : public Plugin {
 public:
  explicit OsPlugin(platform::OsFacts facts) : facts_(std::move(facts)) {}
  std::string_view name() const override { return "os"; }
  std::string init_script(const AppHandle& app) const override;
  bool handle(PluginCall& call) override;

 private:
  platform::OsFacts facts_;
};

std::unique_ptr<Plugin> make_os_plugin();

// The script and the answers, for given facts.
std::string os_init_script(const platform::OsFacts& facts);
Result<nlohmann::json> os_command(const platform::OsFacts& facts, std::string_view command);

}  // namespace qorn::shell
