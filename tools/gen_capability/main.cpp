// Build-time tool: turns the project's capability (capabilities/main.json)
// into constant data compiled into the shell. Any malformed window pattern,
// path pattern, URL pattern, command key or scope reference stops the build
// with a message naming the fault.
//
// usage: gen_capability <capability.json> <output.cpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"
#include "shell/plugins/scope_pattern.hpp"

namespace {

using nlohmann::json;
using qorn::Status;
using qorn::make_error;

// One grant of a command holds the window patterns it applies to, whether it is limited to local
// pages (true for every grant built here), and a command scope number, with 0 meaning no scope.
struct GrantOut {
  std::vector<std::string> windows;
  bool local_only;
  int scope;
};

// Accepts only lowercase ASCII letters, digits, _ and -; uppercase is refused.
bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

Status validate_key(const std::string& key) {
  const std::string prefix = "plugin:";
  const auto bar = key.find('|');
  // Requires the plugin: prefix at position 0, a bar, a non-empty plug-in part and a non-empty
  // command, so plugin:|x and plugin:fs| both fail.
  if (key.rfind(prefix, 0) != 0 || bar == std::string::npos || bar == prefix.size() || bar + 1 == key.size()) {
    return make_error("command key \"" + key + "\" is not of the form plugin:<plug-in>|<command>");
  }
  // Checks every character after the prefix except the first bar, so a second bar counts as a bad
  // character.
  for (std::size_t i = prefix.size(); i < key.size(); ++i) {
    if (i != bar && !is_name_char(key[i])) return make_error("command key \"" + key + "\" holds a bad character");
  }
  return {};
}

Status validate_windows(const json& list, const std::string& where) {
  if (!list.is_array()) return make_error(where + ": \"windows\" must be a list");
  for (const auto& w : list) {
    if (!w.is_string()) return make_error(where + ": a window pattern must be a text");
    // Each pattern goes through the shell's own validator, so a pattern the shell would refuse
    // stops the build instead.
    if (auto s = qorn::shell::validate_window_pattern(w.get<std::string>()); !s) return make_error(where + ": " + s.error());
  }
  return {};
}

Status validate_scope_value(const json& v, const std::string& where) {
  if (!v.is_object()) return {};  // plain values (texts, numbers) permit nothing on their own
  // An object is classed by the first of path, url or name that it contains, and path and url
  // objects must hold that key alone.
  if (v.contains("path")) {
    if (v.size() != 1 || !v["path"].is_string()) return make_error(where + ": a path value is {\"path\": <text>}");
    auto p = qorn::shell::parse_path_pattern(v["path"].get<std::string>());
    if (!p) return make_error(where + ": " + p.error());
    return {};
  }
  if (v.contains("url")) {
    if (v.size() != 1 || !v["url"].is_string()) return make_error(where + ": a URL value is {\"url\": <text>}");
    if (auto s = qorn::shell::validate_url_pattern(v["url"].get<std::string>()); !s) return make_error(where + ": " + s.error());
    return {};
  }
  if (v.contains("name")) {
    if (!v["name"].is_string() || v["name"].get<std::string>().empty()) {
      return make_error(where + ": a program value needs a non-empty \"name\"");
    }
    if (v.contains("sidecar") && !v["sidecar"].is_boolean()) return make_error(where + ": \"sidecar\" must be true or false");
    if (v.contains("args")) {
      const auto& a = v["args"];
      if (!a.is_boolean() && !a.is_array()) return make_error(where + ": \"args\" must be true, false or a list of texts");
      if (a.is_array()) {
        for (const auto& x : a) {
          if (!x.is_string()) return make_error(where + ": \"args\" lists only texts");
        }
      }
    }
    // Program values may hold only name, sidecar and args; any other key is an error.
    for (const auto& [k, _] : v.items()) {
      if (k != "name" && k != "sidecar" && k != "args") return make_error(where + ": unknown key \"" + k + "\"");
    }
    return {};
  }
  return make_error(where + ": a scope object needs \"path\", \"url\" or \"name\"");
}

Status validate_scope_lists(const json& s, const std::string& where) {
  if (!s.is_object()) return make_error(where + " must be an object with \"allow\" and \"deny\"");
  // Both lists are optional. Each entry is checked under a label such as command scope 3 allow[0].
  for (const char* side : {"allow", "deny"}) {
    if (!s.contains(side)) continue;
    if (!s[side].is_array()) return make_error(where + ": \"" + side + "\" must be a list");
    for (std::size_t i = 0; i < s[side].size(); ++i) {
      auto st = validate_scope_value(s[side][i], where + " " + side + "[" + std::to_string(i) + "]");
      if (!st) return st;
    }
  }
  return {};
}

// A C++ string literal; octal escapes are fixed-width, so a following digit
// cannot extend them.
std::string literal(const std::string& s) {
  // Example: a"b becomes "a\"b", and a newline becomes \012, always three octal digits.
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string text_array(const std::string& name, const std::vector<std::string>& items) {
  // An empty list emits no array, because a zero-length array is not valid C++; span_of writes an
  // empty span for it instead.
  if (items.empty()) return "";
  std::string out = "constexpr std::string_view " + name + "[] = {";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + literal(items[i]);
  return out + "};\n";
}

std::string span_of(const std::string& name, bool empty) {
  return empty ? "std::span<const std::string_view>{}" : "std::span<const std::string_view>(" + name + ")";
}

std::vector<std::string> dumped(const json& s, const char* side) {
  std::vector<std::string> out;
  if (s.contains(side)) {
    // Each scope value is kept as its compact JSON text, so the generated tables hold texts only.
    for (const auto& v : s[side]) out.push_back(v.dump());
  }
  return out;
}

qorn::Result<std::string> generate(const json& doc) {
  if (!doc.is_object()) return make_error("the capability must be a JSON object");
  // Windows default to an empty list when absent; permissions without windows of their own inherit
  // this list.
  const json default_windows = doc.value("windows", json::array());
  if (auto s = validate_windows(default_windows, "capability"); !s) return make_error(s.error());
  const std::string origin = doc.value("origin", "");
  // Only the local origin is accepted; any other value, or none at all, stops the build.
  if (origin != "local") return make_error("capability: \"origin\" must be \"local\" (remote pages may call nothing)");

  // std::map keeps scopes sorted by number, so kCommandScopes comes out in ascending order.
  std::map<int, json> scopes;
  if (!doc.contains("command_scopes") || !doc["command_scopes"].is_array()) {
    return make_error("capability: \"command_scopes\" must be a list");
  }
  for (const auto& s : doc["command_scopes"]) {
    // The type is checked before get<int>; zero and negative numbers are refused because a grant
    // uses 0 for no scope.
    if (!s.is_object() || !s.contains("number") || !s["number"].is_number_integer() || s["number"].get<int>() <= 0) {
      return make_error("command scope without a positive \"number\"");
    }
    const int n = s["number"].get<int>();
    const std::string where = "command scope " + std::to_string(n);
    if (scopes.count(n) != 0) return make_error(where + " is defined twice");
    if (auto st = validate_scope_lists(s, where); !st) return make_error(st.error());
    scopes[n] = s;
  }

  // Grants are gathered per command key, so a key named in several permissions gets one grant per
  // permission, in document order.
  std::map<std::string, std::vector<GrantOut>> commands;
  if (!doc.contains("permissions") || !doc["permissions"].is_array()) {
    return make_error("capability: \"permissions\" must be a list");
  }
  for (const auto& p : doc["permissions"]) {
    const std::string id = p.value("identifier", "");
    if (id.empty()) return make_error("a permission without an \"identifier\"");
    const std::string where = "permission " + id;
    // Falls back to the document's windows when the permission has none.
    const json windows = p.value("windows", default_windows);
    if (auto s = validate_windows(windows, where); !s) return make_error(s.error());
    int scope = 0;
    if (p.contains("scope")) {
      if (!p["scope"].is_number_integer() || scopes.count(p["scope"].get<int>()) == 0) {
        return make_error(where + ": \"scope\" names no command scope");
      }
      scope = p["scope"].get<int>();
    }
    if (!p.contains("commands") || !p["commands"].is_array() || p["commands"].empty()) {
      return make_error(where + ": \"commands\" must be a non-empty list");
    }
    for (const auto& c : p["commands"]) {
      if (!c.is_string()) return make_error(where + ": a command must be a text");
      const std::string key = c.get<std::string>();
      if (auto s = validate_key(key); !s) return make_error(where + ": " + s.error());
      // local_only is true for every grant, which matches the origin check above.
      commands[key].push_back(GrantOut{windows.get<std::vector<std::string>>(), true, scope});
    }
  }

  // global_scopes is optional and maps each plug-in name to its allow and deny lists.
  const json globals = doc.value("global_scopes", json::object());
  if (!globals.is_object()) return make_error("capability: \"global_scopes\" must be an object");
  for (const auto& [plugin, s] : globals.items()) {
    if (auto st = validate_scope_lists(s, "global scope of " + plugin); !st) return make_error(st.error());
  }

  std::ostringstream out;
  out << "// Generated from capabilities/main.json by gen_capability; edit the JSON, not this file.\n"
         "#include \"shell/capability.hpp\"\n\nnamespace qorn::shell {\nnamespace {\n\n";
  std::vector<std::string> entries;
  // Identical window lists (nearly all are just "main") are stored once.
  std::map<std::vector<std::string>, std::string> window_lists;
  // Window lists are named w0, w1 and so on, in the order first seen across the sorted command
  // keys.
  for (const auto& [key, grants] : commands) {
    for (const auto& g : grants) {
      if (window_lists.count(g.windows) != 0) continue;
      const std::string wname = "w" + std::to_string(window_lists.size());
      window_lists[g.windows] = wname;
      out << text_array(wname, g.windows);
    }
  }
  int gi = 0;
  // Grant arrays g0, g1 and so on follow the same sorted key order as kAllowed, so entry i refers
  // to array g i.
  for (const auto& [key, grants] : commands) {
    std::string garr = "constexpr Grant g" + std::to_string(gi) + "[] = {";
    for (std::size_t i = 0; i < grants.size(); ++i) {
      const std::string& wname = window_lists[grants[i].windows];
      // Example: windows [main] stored as w0 with scope 2 give {std::span<const
      // std::string_view>(w0), true, 2}.
      garr += std::string(i ? ", " : "") + "{" + span_of(wname, grants[i].windows.empty()) + ", " +
              (grants[i].local_only ? "true" : "false") + ", " + std::to_string(grants[i].scope) + "}";
    }
    out << garr << "};\n";
    entries.push_back("{" + literal(key) + ", std::span<const Grant>(g" + std::to_string(gi) + ")}");
    ++gi;
  }
  out << "\nconstexpr CommandGrants kAllowed[] = {\n";
  for (const auto& e : entries) out << "    " << e << ",\n";
  out << "};\n\n";

  // Emits the prefix_allow and prefix_deny arrays and returns a ScopeValues initializer that
  // refers to them, with an empty span for each empty side.
  auto scope_values = [&](const std::string& prefix, const json& s) {
    const auto allow = dumped(s, "allow");
    const auto deny = dumped(s, "deny");
    out << text_array(prefix + "_allow", allow) << text_array(prefix + "_deny", deny);
    return "ScopeValues{" + span_of(prefix + "_allow", allow.empty()) + ", " + span_of(prefix + "_deny", deny.empty()) +
           "}";
  };
  std::vector<std::string> numbered;
  for (const auto& [n, s] : scopes) {
    numbered.push_back("{" + std::to_string(n) + ", " + scope_values("s" + std::to_string(n), s) + "}");
  }
  out << "constexpr NumberedScope kCommandScopes[] = {\n";
  for (const auto& e : numbered) out << "    " << e << ",\n";
  out << "};\n\n";
  std::vector<std::string> plugin_scopes;
  int pi = 0;
  for (const auto& [plugin, s] : globals.items()) {
    // Plug-in scopes are named p0, p1 and so on in the order items() yields, which for
    // nlohmann::json objects is sorted by key.
    plugin_scopes.push_back("{" + literal(plugin) + ", " + scope_values("p" + std::to_string(pi++), s) + "}");
  }
  // With no plug-in scopes, kGlobalScopes is an empty span rather than an array, and the span
  // constructor below accepts it as well.
  if (plugin_scopes.empty()) {
    out << "constexpr std::span<const PluginScope> kGlobalScopes{};\n";
  } else {
    out << "constexpr PluginScope kGlobalScopes[] = {\n";
    for (const auto& e : plugin_scopes) out << "    " << e << ",\n";
    out << "};\n";
  }
  // generated_capability is the only name the generated file exports; everything else sits in an
  // unnamed namespace.
  out << "\nconstexpr Capability kCapability{std::span<const CommandGrants>(kAllowed),\n"
         "                                  std::span<const NumberedScope>(kCommandScopes),\n"
         "                                  std::span<const PluginScope>(kGlobalScopes)};\n\n"
         "}  // namespace\n\nconst Capability& generated_capability() { return kCapability; }\n\n"
         "}  // namespace qorn::shell\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 for wrong usage and with 1 for any read, parse, validation or write failure.
  if (argc != 3) {
    std::cerr << "usage: gen_capability <capability.json> <output.cpp>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "gen_capability: cannot read " << argv[1] << "\n";
    return 1;
  }
  // With exceptions turned off, bad JSON returns a discarded value instead of throwing.
  const json doc = json::parse(in, nullptr, false);
  if (doc.is_discarded()) {
    std::cerr << "gen_capability: " << argv[1] << " is not valid JSON\n";
    return 1;
  }
  auto source = generate(doc);
  if (!source) {
    std::cerr << "gen_capability: " << argv[1] << ": " << source.error() << "\n";
    return 1;
  }
  // The output is opened only after generation succeeded, so a failed run leaves the previous file
  // as it was.
  std::ofstream outf(argv[2], std::ios::trunc);
  outf << *source;
  // Checked after writing, so both a failed open and a failed write are reported.
  if (!outf) {
    std::cerr << "gen_capability: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
