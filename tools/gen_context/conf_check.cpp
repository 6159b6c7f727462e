#include "conf_check.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

namespace qorn::tools {
namespace {

using nlohmann::json;

bool is_unreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Path, query and fragment characters; "%" only as the start of an escape.
Status check_tail(std::string_view tail) {
  bool in_fragment = false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '%') {
      if (i + 2 >= tail.size() || !is_hex(tail[i + 1]) || !is_hex(tail[i + 2])) {
        return make_error(fmt::format("bad percent escape at position {}", i));
      }
      i += 2;
      continue;
    }
    if (c == '#') {
      if (in_fragment) return make_error("a second \"#\"");
      in_fragment = true;
      continue;
    }
    if (is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@' || c == '/' || c == '?') continue;
    return make_error(fmt::format("character {} is not allowed in a URL", std::isprint(static_cast<unsigned char>(c))
                                                                              ? fmt::format("\"{}\"", c)
                                                                              : fmt::format("0x{:02x}", c)));
  }
  return {};
}

Status check_host(std::string_view host) {
  if (host.empty()) return make_error("no host");
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 4) return make_error("bad IPv6 host");
    const auto inner = host.substr(1, host.size() - 2);
    if (!std::all_of(inner.begin(), inner.end(), [](char c) { return is_hex(c) || c == ':' || c == '.'; })) {
      return make_error("bad IPv6 host");
    }
    return {};
  }
  std::size_t label_len = 0;
  for (char c : host) {
    if (c == '.') {
      if (label_len == 0) return make_error("empty label in the host");
      label_len = 0;
    } else if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_') {
      if (++label_len > 63) return make_error("host label longer than 63 characters");
    } else {
      return make_error(fmt::format("character \"{}\" is not allowed in a host", c));
    }
  }
  return {};
}

Status check_port(std::string_view port) {
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    return make_error("bad port");
  }
  const int n = std::stoi(std::string(port));
  if (n < 1 || n > 65535) return make_error("port out of range");
  return {};
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  if (in.gcount() != size) return std::nullopt;
  return bytes;
}

Status check_absolute_url(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return make_error("not an absolute URL (no \"scheme://\")");
  const auto scheme = url.substr(0, sep);
  if (std::isalpha(static_cast<unsigned char>(scheme.front())) == 0 ||
      !std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
      })) {
    return make_error("bad scheme");
  }
  const auto rest = url.substr(sep + 3);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  const std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return make_error("credentials are not allowed");
  std::string_view host = authority;
  const auto bracket = authority.find(']');
  const auto colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    if (auto p = check_port(authority.substr(colon + 1)); !p) return p;
  }
  if (auto h = check_host(host); !h) return h;
  return check_tail(tail);
}

Status check_window_url(std::string_view url) {
  if (url.empty()) return make_error("empty URL");
  if (url.find("://") != std::string_view::npos) {
    const auto scheme = lower(url.substr(0, url.find("://")));
    if (scheme != "http" && scheme != "https") return make_error("an absolute window URL must be http or https");
    return check_absolute_url(url);
  }
  if (url.substr(0, 2) == "//") return make_error("a window URL may not start with \"//\"");
  if (url.find(':') < url.find('/')) return make_error("an application page may not carry a scheme");
  return check_tail(url);
}

Status check_dev_url(std::string_view url) {
  const auto sep = url.find("://");
  const auto scheme = sep == std::string_view::npos ? std::string() : lower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return make_error("the development URL must be http or https");
  return check_absolute_url(url);
}

namespace {

// Typed reads with the setting's name in every error.
template <class T>
Result<T> get(const json& obj, const char* key, std::string_view where, std::optional<T> fallback = std::nullopt) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    if (fallback) return *fallback;
    return make_error(fmt::format("{}: \"{}\" is missing", where, key));
  }
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return make_error(fmt::format("{}: \"{}\" must be true or false", where, key));
  } else if constexpr (std::is_same_v<T, int>) {
    if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > 100000) {
      return make_error(fmt::format("{}: \"{}\" must be a whole number from 1 to 100000", where, key));
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return make_error(fmt::format("{}: \"{}\" must be a text", where, key));
  } else {
    if (!it->is_array() || !std::all_of(it->begin(), it->end(), [](const json& j) { return j.is_string(); })) {
      return make_error(fmt::format("{}: \"{}\" must be a list of texts", where, key));
    }
  }
  return it->get<T>();
}

// Settings this build does not know are typing errors, not silent no-ops.
Status only_keys(const json& obj, std::string_view where, const std::set<std::string>& known) {
  if (!obj.is_object()) return make_error(fmt::format("{} must be an object", where));
  for (const auto& [key, _] : obj.items()) {
    if (!known.contains(key)) return make_error(fmt::format("{}: unknown setting \"{}\"", where, key));
  }
  return {};
}

// Moves a read value into place; the error goes back to the caller.
template <class T>
Status assign(T& target, Result<T> read) {
  if (!read) return std::move(read).take_error();
  target = std::move(read).value();
  return {};
}

Result<WindowSettings> parse_window(const json& w, std::size_t index) {
  const std::string where = fmt::format("app.windows[{}]", index);
  if (auto k = only_keys(w, where,
                         {"label",
                          "create",
                          "url",
                          "title",
                          "width",
                          "height",
                          "center",
                          "resizable",
                          "maximizable",
                          "minimizable",
                          "closable",
                          "fullscreen",
                          "maximized",
                          "visible",
                          "focus",
                          "decorations",
                          "transparent",
                          "alwaysOnTop",
                          "skipTaskbar",
                          "incognito",
                          "dragDropEnabled",
                          "zoomHotkeysEnabled",
                          "useHttpsScheme"});
      !k) {
    return std::move(k).take_error();
  }
  WindowSettings s;
  if (auto st = assign(s.label, get<std::string>(w, "label", where, std::string("main"))); !st)
    return std::move(st).take_error();
  if (s.label.empty() || !std::all_of(s.label.begin(), s.label.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '/' || c == ':';
      })) {
    return make_error(fmt::format("{}: bad label \"{}\"", where, s.label));
  }
  if (auto st = assign(s.url, get<std::string>(w, "url", where, std::string("index.html"))); !st)
    return std::move(st).take_error();
  if (auto u = check_window_url(s.url); !u) {
    return make_error(fmt::format("{}: malformed url \"{}\": {}", where, s.url, u.error()));
  }
  if (auto st = assign(s.title, get<std::string>(w, "title", where, std::string())); !st)
    return std::move(st).take_error();
  if (auto st = assign(s.width, get<int>(w, "width", where, 800)); !st) return std::move(st).take_error();
  if (auto st = assign(s.height, get<int>(w, "height", where, 600)); !st) return std::move(st).take_error();
  const std::pair<const char*, bool WindowSettings::*> flags[] = {
      {"resizable", &WindowSettings::resizable},
      {"decorations", &WindowSettings::decorations},
      {"visible", &WindowSettings::visible},
      {"focus", &WindowSettings::focus},
      {"center", &WindowSettings::center},
      {"maximizable", &WindowSettings::maximizable},
      {"minimizable", &WindowSettings::minimizable},
      {"closable", &WindowSettings::closable},
      {"fullscreen", &WindowSettings::fullscreen},
      {"maximized", &WindowSettings::maximized},
      {"alwaysOnTop", &WindowSettings::always_on_top},
      {"skipTaskbar", &WindowSettings::skip_taskbar},
      {"incognito", &WindowSettings::incognito},
  };
  for (const auto& [key, member] : flags) {
    if (auto st = assign(s.*member, get<bool>(w, key, where, s.*member)); !st) return std::move(st).take_error();
  }
  bool create = true;
  if (auto st = assign(create, get<bool>(w, "create", where, true)); !st) return std::move(st).take_error();
  if (!create) return make_error(fmt::format("{}: windows that are not created at start are not supported", where));
  return s;
}

Result<std::vector<int>> parse_version(const std::string& v) {
  std::vector<int> parts;
  std::stringstream ss(v);
  std::string part;
  while (std::getline(ss, part, '.')) {
    if (part.empty() || part.size() > 9 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        (part.size() > 1 && part[0] == '0')) {
      return make_error(fmt::format("version \"{}\" is not MAJOR.MINOR.PATCH", v));
    }
    parts.push_back(std::stoi(part));
  }
  if (parts.size() != 3 || v.back() == '.')
    return make_error(fmt::format("version \"{}\" is not MAJOR.MINOR.PATCH", v));
  return parts;
}

}  // namespace

Result<ProjectConfig> parse_project_config(const json& conf) {
  if (auto k = only_keys(conf, "qorn.conf.json",
                         {"$schema", "productName", "mainBinaryName", "version", "identifier", "build", "app", "bundle",
                          "plugins", "package"});
      !k) {
    return std::move(k).take_error();
  }
  ProjectConfig c;
  if (auto st = assign(c.product_name, get<std::string>(conf, "productName", "qorn.conf.json")); !st)
    return std::move(st).take_error();
  if (auto st = assign(c.main_binary_name, get<std::string>(conf, "mainBinaryName", "qorn.conf.json", c.product_name));
      !st)
    return std::move(st).take_error();
  if (auto st = assign(c.version, get<std::string>(conf, "version", "qorn.conf.json")); !st)
    return std::move(st).take_error();
  std::vector<int> v;
  if (auto st = assign(v, parse_version(c.version)); !st) return std::move(st).take_error();
  c.version_major = v[0];
  c.version_minor = v[1];
  c.version_patch = v[2];
  if (auto st = assign(c.identifier, get<std::string>(conf, "identifier", "qorn.conf.json")); !st)
    return std::move(st).take_error();
  if (c.identifier.find('.') == std::string::npos ||
      !std::all_of(c.identifier.begin(), c.identifier.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '.' || ch == '-';
      })) {
    return make_error(fmt::format("identifier \"{}\" is not a reverse domain name", c.identifier));
  }

  const json build = conf.value("build", json::object());
  if (auto k = only_keys(build, "build", {"frontendDist", "devUrl", "beforeDevCommand", "beforeBuildCommand"}); !k) {
    return std::move(k).take_error();
  }
  if (auto st = assign(c.dev_url, get<std::string>(build, "devUrl", "build", std::string())); !st)
    return std::move(st).take_error();
  if (!c.dev_url.empty()) {
    if (auto u = check_dev_url(c.dev_url); !u) {
      return make_error(fmt::format("build: malformed devUrl \"{}\": {}", c.dev_url, u.error()));
    }
  }

  const json app = conf.value("app", json::object());
  if (auto k = only_keys(app, "app", {"withGlobalScript", "security", "windows"}); !k) return std::move(k).take_error();
  const json windows = app.value("windows", json::array());
  if (!windows.is_array()) return make_error("app: \"windows\" must be a list");
  for (std::size_t i = 0; i < windows.size(); ++i) {
    WindowSettings w;
    if (auto st = assign(w, parse_window(windows[i], i)); !st) return std::move(st).take_error();
    for (const auto& other : c.windows) {
      if (other.label == w.label) return make_error(fmt::format("app.windows: label \"{}\" is used twice", w.label));
    }
    c.windows.push_back(std::move(w));
  }

  const json bundle = conf.value("bundle", json::object());
  if (auto st = assign(c.external_bins,
                       get<std::vector<std::string>>(bundle, "externalBin", "bundle", std::vector<std::string>{}));
      !st)
    return std::move(st).take_error();

  const json plugins = conf.value("plugins", json::object());
  if (!plugins.is_object()) return make_error("\"plugins\" must be an object");
  const json sql = plugins.value("sql", json::object());
  if (auto st = assign(c.sql_preload,
                       get<std::vector<std::string>>(sql, "preload", "plugins.sql", std::vector<std::string>{}));
      !st)
    return std::move(st).take_error();

  const json package = conf.value("package", json::object());
  if (auto k = only_keys(package, "package", {"name", "shortName", "authors", "description"}); !k) {
    return std::move(k).take_error();
  }
  if (auto st = assign(c.package_name, get<std::string>(package, "name", "package", c.product_name)); !st)
    return std::move(st).take_error();
  if (auto st = assign(c.package_short_name, get<std::string>(package, "shortName", "package", c.package_name)); !st)
    return std::move(st).take_error();
  if (auto st = assign(c.authors, get<std::string>(package, "authors", "package", std::string())); !st)
    return std::move(st).take_error();
  if (auto st = assign(c.description, get<std::string>(package, "description", "package", std::string())); !st)
    return std::move(st).take_error();
  return c;
}

namespace {

std::string lit(std::string_view s) { return nlohmann::json(std::string(s)).dump(-1, ' ', true); }

std::string list(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += "    " + lit(i) + ",\n";
  return out;
}

const char* b(bool v) { return v ? "true" : "false"; }

}  // namespace

std::string context_source(const ProjectConfig& c) {
  std::ostringstream s;
  s << "// Generated by gen_context from qorn.conf.json. Do not edit.\n"
       "#include \"shell/context.hpp\"\n#include \"shell/embedded_assets.hpp\"\n\n"
       "namespace qorn::shell {\nnamespace {\n\n"
       "constexpr WindowConfig kWindows[] = {\n";
  for (const auto& w : c.windows) {
    s << fmt::format(
        "    {{.label = {}, .url = {}, .title = {}, .width = {}, .height = {}, .resizable = {}, .decorations = {},\n"
        "     .visible = {}, .focus = {}, .center = {}, .maximizable = {}, .minimizable = {}, .closable = {},\n"
        "     .fullscreen = {}, .maximized = {}, .always_on_top = {}, .skip_taskbar = {}, .incognito = {}}},\n",
        lit(w.label), lit(w.url), lit(w.title), w.width, w.height, b(w.resizable), b(w.decorations), b(w.visible),
        b(w.focus), b(w.center), b(w.maximizable), b(w.minimizable), b(w.closable), b(w.fullscreen), b(w.maximized),
        b(w.always_on_top), b(w.skip_taskbar), b(w.incognito));
  }
  // Zero-length arrays are not C++: keep one unused element and count on.
  s << (c.windows.empty() ? "    {},\n" : "") << "};\n"
    << "constexpr std::size_t kWindowCount = " << c.windows.size() << ";\n"
    << "constexpr std::string_view kSqlPreload[] = {\n"
    << list(c.sql_preload) << (c.sql_preload.empty() ? "    {},\n" : "") << "};\n"
    << "constexpr std::size_t kSqlPreloadCount = " << c.sql_preload.size() << ";\n"
    << "constexpr std::string_view kExternalBins[] = {\n"
    << list(c.external_bins) << (c.external_bins.empty() ? "    {},\n" : "") << "};\n"
    << "constexpr std::size_t kExternalBinCount = " << c.external_bins.size() << ";\n\n";
  s << fmt::format(
      "const AppConfig kConfig{{\n"
      "    .product_name = {},\n    .version = {},\n    .identifier = {},\n    .dev_url = {},\n"
      "    .windows = std::span<const WindowConfig>(kWindows, kWindowCount),\n"
      "    .sql_preload = std::span<const std::string_view>(kSqlPreload, kSqlPreloadCount),\n"
      "    .main_binary_name = {},\n"
      "    .external_bins = std::span<const std::string_view>(kExternalBins, kExternalBinCount),\n}};\n\n"
      "const PackageInfo kPackage{{\n"
      "    .name = {},\n    .version = {},\n    .authors = {},\n    .short_name = {},\n    .description = {},\n"
      "    .version_major = {},\n    .version_minor = {},\n    .version_patch = {},\n}};\n\n",
      lit(c.product_name), lit(c.version), lit(c.identifier), lit(c.dev_url), lit(c.main_binary_name),
      lit(c.package_name), lit(c.version), lit(c.authors), lit(c.package_short_name), lit(c.description),
      c.version_major, c.version_minor, c.version_patch);
  s << "}  // namespace\n\n"
       "const Context& generated_context() {\n"
       "  static const Context context{kConfig, kPackage, generated_capability(), detail::embedded_assets()};\n"
       "  return context;\n}\n\n}  // namespace qorn::shell\n";
  return s.str();
}

}  // namespace qorn::tools
