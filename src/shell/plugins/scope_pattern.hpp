#pragma once
// The pattern languages of the capability: window-label globs, URL globs and
// path globs that begin with a folder variable. Pure and free of the shell,
// so the build-time generator rejects a malformed pattern with the same rules
// the shell matches with at run time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/support/result.hpp"

namespace qorn::shell {

// "*" matches any run of characters, "?" exactly one; everything else is
// literal. Window labels and URLs use this; a path component too (it never
// holds "/").
bool glob_match(std::string_view pattern, std::string_view text);

// A window pattern is a non-empty glob of letters, digits and "-_/:".
Status validate_window_pattern(std::string_view pattern);

// A URL pattern is "scheme:" followed by at least one character, the scheme
// being a letter followed by letters, digits, "+", "-" or ".".
Status validate_url_pattern(std::string_view pattern);

enum class PathVariable { app_data, app_local_data, app_config, app_cache, app_log, document, download, home, resource };

// "$APPDATA", ...
std::optional<PathVariable> path_variable_named(std::string_view name);
std::string_view path_variable_name(PathVariable variable);

// A path pattern: a variable, then "/"-separated components. A component is
// "**" (any number of folder levels, none included), a glob for one name, or
// a literal name. Empty, "." and ".." components are malformed, as is "**"
// mixed with other characters.
struct PathPattern {
  PathVariable variable;
  std::vector<std::string> components;
};
Result<PathPattern> parse_path_pattern(std::string_view text);

}  // namespace qorn::shell
