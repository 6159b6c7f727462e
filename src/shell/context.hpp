#pragma once
// The application context: constant data generated at build time from the
// project's configuration, its capability and the front end's build output.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/capability.hpp"

namespace qorn::shell {

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // an application page ("index.html") or an absolute URL
  std::string_view title;
  int width;
  int height;
  bool resizable;
  bool decorations;
  bool visible;
  bool focus;
  bool center = false;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  // false: the web view keeps its local storage between runs.
  bool incognito = false;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view dev_url;
  std::span<const WindowConfig> windows;
  std::span<const std::string_view> sql_preload;
  std::string_view main_binary_name = {};
  std::span<const std::string_view> external_bins = {};  // "binaries/stream"
};

struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view authors;
  std::string_view short_name = {};
  std::string_view description = {};
  int version_major = 0;
  int version_minor = 0;
  int version_patch = 0;
};

// Embedded front-end files, Brotli-compressed; identical files share bytes.
class AssetTable {
 public:
  struct Entry {
    std::string_view path;  // "/index.html"
    std::uint32_t offset;   // into the blob
    std::uint32_t size;     // compressed size
    std::uint32_t original_size;
  };
  AssetTable(std::span<const Entry> entries, std::span<const std::uint8_t> blob)
      : entries_(entries), blob_(blob) {}

  // The compressed bytes of an exact path.
  std::optional<std::span<const std::uint8_t>> find(std::string_view path) const;
  // What the asset protocol serves: the path, then path + ".html", then
  // path + "/index.html", then "/index.html". Decompressed.
  struct Asset {
    std::string path;
    std::string bytes;
    std::string mime_type;
  };
  std::optional<Asset> serve(std::string_view request_path) const;
  // The decompressed bytes of an exact path.
  std::optional<std::string> read(std::string_view path) const;
  std::span<const Entry> entries() const { return entries_; }

 private:
  std::span<const Entry> entries_;  // sorted by path
  std::span<const std::uint8_t> blob_;
};

struct Context {
  const AppConfig& config;
  const PackageInfo& package;
  const Capability& capability;
  const AssetTable& assets;
};

// Generated at build time.
const Context& generated_context();

}  // namespace qorn::shell
