#include "middleware/url.hpp"

#include <charconv>
#include <memory>

#include <curl/curl.h>

namespace qorn::middleware {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(handle, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlText text(raw);
  return std::string(text.get());
}

}  // namespace

Result<ParsedUrl> parse_absolute_url(std::string_view url) {
  // The parser reads a C string: an embedded NUL would silently cut the URL.
  if (url.find('\0') != std::string_view::npos) return make_error("URL contains a NUL byte");
  UrlHandle handle(curl_url());
  if (!handle) return make_error("out of memory");
  const std::string text(url);
  // Any scheme parses, as an absolute URL should; the client decides later
  // which schemes it can fetch.
  const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return make_error(curl_url_strerror(rc));

  ParsedUrl parsed;
  parsed.scheme = url_part(handle.get(), CURLUPART_SCHEME, 0).value_or("");
  parsed.host = url_part(handle.get(), CURLUPART_HOST, 0);
  if (parsed.host && parsed.host->empty()) parsed.host.reset();
  if (const auto port = url_part(handle.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) {
    std::uint16_t number = 0;
    // The parser has checked that it is a number in 0-65535.
    std::from_chars(port->data(), port->data() + port->size(), number);
    parsed.port = number;
  }
  return parsed;
}

std::optional<std::string> host_header(const ParsedUrl& url) {
  if (!url.host) return std::nullopt;
  std::string value = *url.host;
  if (url.port) value += ":" + std::to_string(*url.port);
  return value;
}

RequestTarget split_request_target(std::string_view target) {
  // Absolute form (http://host/path?q): the path starts after the authority.
  if (const auto scheme_end = target.find("://");
      scheme_end != std::string_view::npos && target.substr(0, scheme_end).find_first_of("/?") == std::string_view::npos) {
    const auto path_start = target.find_first_of("/?", scheme_end + 3);
    target = path_start == std::string_view::npos ? std::string_view() : target.substr(path_start);
  }
  RequestTarget out;
  const auto question = target.find('?');
  out.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) out.query = std::string(target.substr(question + 1));
  if (out.path.empty()) out.path = "/";
  return out;
}

}  // namespace qorn::middleware
