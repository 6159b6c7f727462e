/*
 * Serves the application's files to WebKit under a custom URI scheme. on_request turns the request
 * URI into a decoded path with asset_request_path, asks the AssetTable for it, and wraps the bytes
 * in a response. register_asset_protocol installs the handler and marks the scheme secure, local
 * and CORS-enabled; it stores only a pointer to the table, which must outlive the web context.
 * resolve_window_url chooses between a full URL, a development server and the application origin.
 */
#include "shell/asset_protocol.hpp"

#include <memory>

#include "lib/support/debug_form.hpp"
#include "lib/support/log.hpp"
#include "shell/origin.hpp"

namespace qorn::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a character that is not a hex digit, which makes the caller reject the URI.
  return -1;
}

void finish_not_found(WebKitURISchemeRequest* request, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A null URI is treated as empty, which fails the prefix check and ends as not found.
  const auto path = asset_request_path(uri != nullptr ? uri : "");
  if (!path) {
    finish_not_found(request, "not an application URL");
    return;
  }
  auto asset = assets->serve(*path);
  if (!asset) {
    log::get(log::lib)->warn("asset protocol: nothing to serve for {}", debug_text(*path));
    finish_not_found(request, "not found");
    return;
  }
  // The bytes live in a heap string owned by the GBytes until WebKit is done.
  auto* owned = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  // The assets change only with the program, which restarts the cache anyway.
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds its own references, so these release only this function's.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::optional<std::string> asset_request_path(std::string_view uri) {
  const std::string prefix = std::string(kAppOrigin);
  // After the prefix must come nothing, '/', '?' or '#', so an origin that merely starts with the
  // same text is refused.
  if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  // The query and fragment are dropped before decoding.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // A '%' needs two hex digits after it, so a trailing "%2" or "%zz" rejects the whole URI.
    if (i + 2 >= rest.size() || hex_value(rest[i + 1]) < 0 || hex_value(rest[i + 2]) < 0) return std::nullopt;
    // "%41" gives 4*16+1 = 65, which is 'A'.
    path += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
    i += 2;
  }
  // The bare origin maps to "/".
  if (path.empty()) path = "/";
  return path;
}

void register_asset_protocol(WebKitWebContext* context, const AssetTable& assets) {
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_request, const_cast<AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_local(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

std::string resolve_window_url(std::string_view url, std::string_view dev_url) {
  // Anything containing a scheme separator is returned unchanged.
  if (url.find("://") != std::string_view::npos) return std::string(url);
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  if (!dev_url.empty()) {
    std::string base(dev_url);
    if (base.back() != '/') base += '/';
    return base + std::string(url);
  }
  // An empty url yields the origin followed by "/".
  return std::string(kAppOrigin) + "/" + std::string(url);
}

}  // namespace qorn::shell
