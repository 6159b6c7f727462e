#pragma once
// The one WebKit web context of the application: where the web view keeps
// its data, the asset protocol, and WebDriver automation in test builds.

#include <filesystem>
#include <functional>
#include <optional>

#include "shell/context.hpp"
#include "shell/gtk.hpp"

namespace qorn::shell {

struct WebContextOptions {
  // Website data (local storage among it); none for an ephemeral context.
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> cache_dir;
  const AssetTable* assets = nullptr;
};

WebKitWebContext* create_web_context(const WebContextOptions& options);

// What a WebDriver session needs from the shell.
struct AutomationHooks {
  std::string name;
  int major = 0, minor = 0, micro = 0;
  // The main window's view, created for automation.
  std::function<WebKitWebView*()> main_view;
};

// Lets WebKitWebDriver drive the context. `hooks` must outlive the context.
void allow_automation(WebKitWebContext* context, AutomationHooks* hooks);

}  // namespace qorn::shell
