#pragma once
// Whose page is calling: the application's own pages (the asset protocol's
// origin, and the development server's in development builds) are local;
// every other origin is not.

#include <string>
#include <string_view>

namespace qorn::shell {

inline constexpr std::string_view kAppOrigin = "qorn://localhost";

// "scheme://host[:port]" with scheme and host lowercased and the scheme's
// default port dropped; empty when the URL has no host.
std::string url_origin(std::string_view url);

// `dev_url` is empty unless this is a development build.
bool is_local_origin(std::string_view page_url, std::string_view dev_url);

}  // namespace qorn::shell
