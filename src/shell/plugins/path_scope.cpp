/*
 * Turns the scope's path patterns into segment lists once, in the constructor, and matches a
 * path's component list against them. Two recursive matchers do the work: full_match for permits
 * and prefix_match for denies_within.
 */
#include "shell/plugins/path_scope.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "lib/support/debug_form.hpp"
#include "shell/plugins/folders.hpp"
#include "shell/plugins/scope_pattern.hpp"

namespace qorn::shell {
namespace {

namespace fs = std::filesystem;
using Pattern = PathScope::Pattern;
using Segment = PathScope::Segment;

// The root "/" and the empty part left by a trailing slash are dropped, so "/home/u/" gives
// ["home", "u"].
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    const auto& s = part.native();
    if (s.empty() || s == "/") continue;
    out.push_back(s);
  }
  return out;
}

// weakly_canonical resolves the links in the part of the path that exists and keeps a missing tail
// as written, so a file about to be created can still be checked. Any error gives no result.
std::optional<fs::path> resolved(const fs::path& p) {
  std::error_code ec;
  auto r = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  return r;
}

// With the last component kept as it is: the call acts on the link itself.
std::optional<fs::path> resolved_parent(const fs::path& p) {
  // A root or parentless path has no separate last component, so it is resolved whole.
  if (!p.has_parent_path() || p == p.root_path()) return resolved(p);
  auto parent = resolved(p.parent_path());
  if (!parent) return std::nullopt;
  return *parent / p.filename();
}

Pattern expand(const fs::path& base, const std::vector<std::string>& rest) {
  Pattern out;
  for (auto& c : components(base)) out.push_back({Segment::literal, std::move(c)});
  for (const auto& c : rest) {
    if (c == "**") {
      out.push_back({Segment::any_levels, c});
    } else if (c.find_first_of("*?") != std::string::npos) {
      out.push_back({Segment::glob, c});
    } else {
      out.push_back({Segment::literal, c});
    }
  }
  return out;
}

bool segment_matches(const Segment& s, const std::string& name) {
  return s.kind == Segment::literal ? s.text == name : glob_match(s.text, name);
}

bool full_match(const Pattern& p, std::size_t i, const std::vector<std::string>& c, std::size_t j) {
  if (i == p.size()) return j == c.size();
  // "**" tries every number of components, zero included, so [d, **] matches both "/d" and
  // "/d/x/y".
  if (p[i].kind == Segment::any_levels) {
    for (std::size_t k = j; k <= c.size(); ++k) {
      if (full_match(p, i + 1, c, k)) return true;
    }
    return false;
  }
  return j < c.size() && segment_matches(p[i], c[j]) && full_match(p, i + 1, c, j + 1);
}

// Whether `c` can be extended (or left as it is) into a path the pattern
// matches.
bool prefix_match(const Pattern& p, std::size_t i, const std::vector<std::string>& c, std::size_t j) {
  // Running out of components first counts as a match, since more could follow; with deny [d,
  // secret], "/d" answers true.
  if (j == c.size()) return true;
  if (i == p.size()) return false;
  if (p[i].kind == Segment::any_levels) return true;
  return segment_matches(p[i], c[j]) && prefix_match(p, i + 1, c, j + 1);
}

void add_patterns(std::vector<Pattern>& out, const std::vector<nlohmann::json>& values, const PathResolver& folders) {
  // The capability repeats folders (several permissions grant the same
  // ones); each is expanded, and its links resolved, once.
  std::vector<std::string> seen;
  for (const auto& v : values) {
    if (!v.is_object() || !v.contains("path") || !v["path"].is_string()) continue;
    const auto& text = v["path"].get_ref<const std::string&>();
    if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
    seen.push_back(text);
    auto parsed = parse_path_pattern(text);
    if (!parsed) continue;
    auto base = variable_path(folders, parsed->variable);
    // A folder the resolver cannot name lets the pattern match nothing.
    if (!base || !base->is_absolute()) continue;
    const fs::path lexical = base->lexically_normal();
    out.push_back(expand(lexical, parsed->components));
    // A folder reached through a link gets a second pattern built on its resolved form, so a path
    // given either way can match.
    if (auto real = resolved(lexical); real && *real != lexical) out.push_back(expand(*real, parsed->components));
  }
}

bool any_full(const std::vector<Pattern>& patterns, const std::vector<std::string>& c) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const Pattern& p) { return full_match(p, 0, c, 0); });
}

}  // namespace

PathScope::PathScope(const ResolvedScope& scope, const PathResolver& folders) {
  add_patterns(allow_, scope.allow, folders);
  add_patterns(deny_, scope.deny, folders);
}

bool PathScope::permits(const fs::path& path, Link link) const {
  if (!path.is_absolute()) return false;
  auto real = link == Link::follow ? resolved(path) : resolved_parent(path);
  // A path whose links cannot be resolved cannot be shown to stay inside.
  if (!real) return false;
  const fs::path real_path = *real;
  // A deny match on either form refuses, and both forms need an allow match.
  for (const fs::path* form : {&path, &real_path}) {
    const auto c = components(*form);
    if (any_full(deny_, c) || !any_full(allow_, c)) return false;
  }
  return true;
}

bool PathScope::denies_within(const fs::path& dir) const {
  // A folder that cannot be resolved is checked only as given.
  const fs::path real = resolved(dir).value_or(dir);
  for (const fs::path* form : {&dir, &real}) {
    const auto c = components(*form);
    for (const auto& p : deny_) {
      if (prefix_match(p, 0, c, 0)) return true;
    }
  }
  return false;
}

std::string forbidden_path(const fs::path& path) { return "forbidden path: " + path_text(path); }

}  // namespace qorn::shell
