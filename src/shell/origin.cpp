/*
 * Reduces URLs to a scheme, host and port origin, and compares a page's origin with the
 * application's own and, when one is set, the development server's.
 */
#include "shell/origin.hpp"

#include <algorithm>
#include <cctype>

namespace qorn::shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string url_origin(std::string_view url) {
  const auto colon = url.find("://");
  // A URL without "://", or with nothing before it, has no origin.
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials never count towards the origin.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.empty()) return {};
  std::string_view host = rest;
  std::string_view port;
  const auto bracket = rest.find(']');
  // The port colon is searched for only from the closing bracket on, so "[::1]:8080" splits into
  // host "[::1]" and port "8080", while "[::1]" alone has no port.
  const auto port_colon = rest.find(':', bracket == std::string_view::npos ? 0 : bracket);
  if (port_colon != std::string_view::npos) {
    host = rest.substr(0, port_colon);
    port = rest.substr(port_colon + 1);
  }
  if (host.empty()) return {};
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port = {};
  std::string origin = scheme + "://" + lower(host);
  if (!port.empty()) origin += ":" + std::string(port);
  return origin;
}

bool is_local_origin(std::string_view page_url, std::string_view dev_url) {
  const std::string origin = url_origin(page_url);
  if (origin.empty()) return false;
  if (origin == kAppOrigin) return true;
  // An empty dev URL never matches, so outside development only the application origin is local.
  return !dev_url.empty() && origin == url_origin(dev_url);
}

}  // namespace qorn::shell
