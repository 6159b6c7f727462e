#pragma once
// URLs of the proxy: the gateway URLs it builds and the request targets it
// receives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/support/result.hpp"

namespace qorn::middleware {

struct ParsedUrl {
  std::string scheme;
  std::optional<std::string> host;
  // Only when the URL names a port other than its scheme's default.
  std::optional<std::uint16_t> port;
};

// An absolute URL, parsed by the same parser the HTTP client uses, so a URL
// accepted here is one the client understands. The error is the parser's text.
Result<ParsedUrl> parse_absolute_url(std::string_view url);

// The Host header for a request to `url`: host, then ":" and the port when it
// is not the default; none when the URL has no host.
std::optional<std::string> host_header(const ParsedUrl& url);

struct RequestTarget {
  std::string path;   // as received, not percent-decoded; "/" when none
  std::string query;  // text after "?", empty when none
};

// Splits a request line's target (origin form, or absolute form whose
// scheme and authority are skipped).
RequestTarget split_request_target(std::string_view target);

}  // namespace qorn::middleware
