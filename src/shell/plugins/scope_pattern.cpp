/*
 * Checks and parses the scope's pattern text. It holds a glob matcher shared by URL and path
 * segments, character checks for window and URL patterns, and the parser that splits a path
 * pattern into its variable and components. Variables map both ways through one table.
 */
#include "shell/plugins/scope_pattern.hpp"

#include <array>
#include <utility>

namespace qorn::shell {
namespace {

// Each name maps to one variable and back, and lookups scan the table in order.
constexpr std::array<std::pair<std::string_view, PathVariable>, 9> kVariables{{
    {"$APPDATA", PathVariable::app_data},
    {"$APPLOCALDATA", PathVariable::app_local_data},
    {"$APPCONFIG", PathVariable::app_config},
    {"$APPCACHE", PathVariable::app_cache},
    {"$APPLOG", PathVariable::app_log},
    {"$DOCUMENT", PathVariable::document},
    {"$DOWNLOAD", PathVariable::download},
    {"$HOME", PathVariable::home},
    {"$RESOURCE", PathVariable::resource},
}};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// '*' matches any run of characters, '/' included, '?' matches any one, and every other character
// matches itself. Trace "a*c" against "abc": the star is noted at t=1, 'c' fails on 'b',
// backtracking lets the star take "b", and then 'c' matches.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no
  // recursion depth to worry about on long URLs.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // Lets the last '*' swallow one more character and retries the pattern after it.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match nothing, so "ab*" matches "ab".
  return p == pattern.size();
}

Status validate_window_pattern(std::string_view pattern) {
  if (pattern.empty()) return make_error("window pattern is empty");
  for (char c : pattern) {
    // Only ASCII letters, digits and the characters - _ / : * ? are allowed.
    if (!(is_alpha(c) || is_digit(c) || c == '-' || c == '_' || c == '/' || c == ':' || c == '*' || c == '?')) {
      return make_error("window pattern \"" + std::string(pattern) + "\" holds the character '" + std::string(1, c) +
                        "'");
    }
  }
  return {};
}

Status validate_url_pattern(std::string_view pattern) {
  const auto colon = pattern.find(':');
  const auto bad = [&](std::string_view why) {
    return make_error("URL pattern \"" + std::string(pattern) + "\" " + std::string(why));
  };
  if (colon == std::string_view::npos || colon == 0) return bad("has no scheme");
  if (!is_alpha(pattern[0])) return bad("has a scheme that does not begin with a letter");
  for (char c : pattern.substr(0, colon)) {
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return bad("has a malformed scheme");
  }
  if (colon + 1 == pattern.size()) return bad("has nothing after its scheme");
  for (char c : pattern) {
    // Spaces, control bytes and DEL anywhere in the pattern are refused.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return bad("holds a space or control character");
  }
  return {};
}

std::optional<PathVariable> path_variable_named(std::string_view name) {
  for (const auto& [text, v] : kVariables) {
    if (text == name) return v;
  }
  return std::nullopt;
}

std::string_view path_variable_name(PathVariable variable) {
  for (const auto& [text, v] : kVariables) {
    if (v == variable) return text;
  }
  // A variable missing from the table is named "$?".
  return "$?";
}

Result<PathPattern> parse_path_pattern(std::string_view text) {
  const auto bad = [&](std::string_view why) {
    return make_error("path pattern \"" + std::string(text) + "\" " + std::string(why));
  };
  if (text.empty() || text[0] != '$') return bad("does not begin with a path variable");
  const auto slash = text.find('/');
  const auto name = text.substr(0, slash);
  const auto variable = path_variable_named(name);
  if (!variable) return bad("names the unknown variable " + std::string(name));
  PathPattern out{*variable, {}};
  if (slash == std::string_view::npos) return out;
  std::string_view rest = text.substr(slash + 1);
  while (true) {
    const auto next = rest.find('/');
    const auto comp = rest.substr(0, next);
    // An empty component refuses "$APPDATA/" and "$APPDATA/a//b". "**" must stand alone as a
    // component, so "a**" is refused.
    if (comp.empty()) return bad("has an empty component");
    if (comp == "." || comp == "..") return bad("has a \"" + std::string(comp) + "\" component");
    if (comp != "**" && comp.find("**") != std::string_view::npos) return bad("mixes \"**\" with other characters");
    if (comp.find('\\') != std::string_view::npos || comp.find('\0') != std::string_view::npos) {
      return bad("holds a backslash or NUL");
    }
    out.components.emplace_back(comp);
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  return out;
}

}  // namespace qorn::shell
