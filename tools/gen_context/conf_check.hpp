#pragma once
// Reading and checking the project's qorn.conf.json at build time. Whatever
// is not well formed here stops the build with a message naming the setting.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"

namespace qorn::tools {

// An absolute URL: scheme, "//", a host (name, IPv4 or [IPv6]) with an
// optional port 1-65535, then path, query and fragment of valid characters.
Status check_absolute_url(std::string_view url);
// A window URL: an application page ("index.html", "settings/about.html")
// or an absolute http/https URL.
Status check_window_url(std::string_view url);
// The development server: an absolute http or https URL.
Status check_dev_url(std::string_view url);

struct WindowSettings {
  std::string label;
  std::string url;
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true, decorations = true, visible = true, focus = true, center = false;
  bool maximizable = true, minimizable = true, closable = true, fullscreen = false, maximized = false;
  bool always_on_top = false, skip_taskbar = false, incognito = false;
};

struct ProjectConfig {
  std::string product_name, main_binary_name, version, identifier, dev_url;
  int version_major = 0, version_minor = 0, version_patch = 0;
  std::vector<WindowSettings> windows;
  std::vector<std::string> sql_preload, external_bins;
  std::string package_name, package_short_name, authors, description;
};

// A whole file, or nothing when it cannot be read.
std::optional<std::string> read_text(const std::string& path);

Result<ProjectConfig> parse_project_config(const nlohmann::json& conf);

// The C++ source that defines generated_context().
std::string context_source(const ProjectConfig& config);

}  // namespace qorn::tools
