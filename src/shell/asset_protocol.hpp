#pragma once
// The asset protocol: qorn://localhost/<path> answered from the embedded
// asset table, decompressed (WebKit does not decode Brotli on a custom
// scheme), with the index.html fallback for client-side routes.

#include <string>
#include <string_view>

#include "shell/context.hpp"
#include "shell/gtk.hpp"

namespace qorn::shell {

inline constexpr const char* kAssetScheme = "qorn";

// The request's path with %XX escapes decoded; nothing when the URL is not
// one of the application's (another host) or an escape is broken.
std::optional<std::string> asset_request_path(std::string_view uri);

// Registers the scheme on the context: secure, local, CORS-enabled.
// `assets` must outlive the context.
void register_asset_protocol(WebKitWebContext* context, const AssetTable& assets);

// Where a window's configured URL points: application pages under
// qorn://localhost/ (or the development server in development builds),
// absolute URLs as they are.
std::string resolve_window_url(std::string_view url, std::string_view dev_url);

}  // namespace qorn::shell
