/*
 * Checks each opener call against the call's scope and only then hands the link or file to the
 * System's open or reveal function, with the work run on the blocking pool. URLs are matched as
 * globs once their scheme is lowered. Paths go through resolve_call_path and PathScope, so the
 * path that passed the check is the one opened. run_opener_command holds the command logic, and
 * the plug-in only wires it to the pool and the platform.
 */
#include "shell/plugins/opener_plugin.hpp"

#include <algorithm>
#include <cctype>

#include "platform/open.hpp"
#include "shell/plugins/answer.hpp"
#include "shell/plugins/call_args.hpp"
#include "shell/plugins/folders.hpp"
#include "shell/plugins/path_scope.hpp"
#include "shell/plugins/scope_pattern.hpp"

namespace qorn::shell {
namespace {

using Json = nlohmann::json;

// Listens in the capture phase. The href is resolved against the page's address, so relative links
// work. Once a click is taken its default navigation is prevented, so a refused or failed open is
// only logged.
constexpr std::string_view kLinkScript = R"JS((function () {
  document.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    var a = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!a) return;
    var url;
    try { url = new URL(a.href, window.location.href); } catch (_) { return; }
    if (!/^(https?|mailto|tel):$/.test(url.protocol)) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey || e.metaKey)) return;
    e.preventDefault();
    window.__QORN__.invoke("plugin:opener|open_url", {url: url.href}).catch(function (err) {
      console.error("opening the link failed:", err);
    });
  }, true);
})();)JS";

// Only scope values holding a string "url" take part, and any one glob that matches the whole URL
// is enough.
bool url_matches(const std::vector<Json>& values, const std::string& url) {
  return std::any_of(values.begin(), values.end(), [&](const Json& v) {
    return v.is_object() && v.contains("url") && v["url"].is_string() &&
           glob_match(v["url"].get_ref<const std::string&>(), url);
  });
}

std::string lower_scheme(std::string_view url) {
  std::string out(url);
  const auto colon = out.find(':');
  if (colon == std::string::npos) return out;
  for (std::size_t i = 0; i < colon; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}

Status no_program(const CallArgs& args) {
  if (!args.raw("with").is_null()) return args.invalid("with", "opening with a named program is not supported");
  return {};
}

}  // namespace

Status check_open_url(const ResolvedScope& scope, std::string_view url) {
  const std::string u = lower_scheme(url);
  // Deny is checked first and wins. The lowered text is what gets matched, while the refusal
  // quotes the URL as given.
  if (url_matches(scope.deny, u) || !url_matches(scope.allow, u)) {
    return make_error("Not allowed to open url " + std::string(url));
  }
  return {};
}

Result<std::filesystem::path> check_open_path(const ResolvedScope& scope, const PathResolver& folders,
                                              std::string_view path) {
  // Resolved with empty options; a path that fails to resolve gets the same refusal as one outside
  // the scope.
  auto p = resolve_call_path(folders, std::string(path), Json());
  if (!p || !PathScope(scope, folders).permits(*p)) return make_error("Not allowed to open path " + std::string(path));
  return p;
}

Result<Json> run_opener_command(const OpenerPlugin::System& system, const PathResolver& folders,
                                std::string_view command, const Json& json_args, const ResolvedScope& scope) {
  const CallArgs args(command, json_args);
  if (command == "open_url") {
    auto url = args.text("url");
    if (!url) return std::move(url).take_error();
    // A non-null "with" is refused before the scope is consulted.
    if (auto st = no_program(args); !st) return std::move(st).take_error();
    if (auto st = check_open_url(scope, *url); !st) return std::move(st).take_error();
    // The system receives the URL as given, not its lowered form.
    if (auto st = system.open(*url); !st) return std::move(st).take_error();
    return Json(nullptr);
  }
  if (command == "open_path") {
    auto path = args.text("path");
    if (!path) return std::move(path).take_error();
    if (auto st = no_program(args); !st) return std::move(st).take_error();
    auto checked = check_open_path(scope, folders, *path);
    if (!checked) return std::move(checked).take_error();
    if (auto st = system.open(checked->native()); !st) return std::move(st).take_error();
    return Json(nullptr);
  }
  if (command == "reveal_item_in_dir") {
    std::vector<std::string> paths;
    // A non-null "paths" list takes precedence; "path" is read only when "paths" is absent or
    // null.
    if (!args.raw("paths").is_null()) {
      auto list = args.texts("paths");
      if (!list) return std::move(list).take_error();
      paths = std::move(*list);
    } else {
      auto one = args.text("path");
      if (!one) return std::move(one).take_error();
      paths.push_back(std::move(*one));
    }
    // Every path is checked before the first is shown.
    std::vector<std::filesystem::path> checked;
    for (const auto& p : paths) {
      auto c = check_open_path(scope, folders, p);
      if (!c) return std::move(c).take_error();
      checked.push_back(std::move(*c));
    }
    // Items are revealed in order, and a failure stops there with the earlier ones already shown.
    for (const auto& p : checked) {
      if (auto st = system.reveal(p); !st) return std::move(st).take_error();
    }
    return Json(nullptr);
  }
  return make_error(not_available("opener", command));
}

std::string OpenerPlugin::init_script(const AppHandle& /*app*/) const { return std::string(kLinkScript); }

// The task captures its own copy of the System along with the call's fields.
bool OpenerPlugin::handle(PluginCall& call) {
  answer_on_pool(call.app, call.responder,
                 [system = system_, app = call.app, command = call.command, args = std::move(call.args),
                  scope = std::move(call.scope)] { return run_opener_command(system, app.path(), command, args, scope); });
  return true;
}

std::unique_ptr<Plugin> make_opener_plugin() {
  return std::make_unique<OpenerPlugin>(OpenerPlugin::System{
      [](std::string_view target) { return platform::open_with_default_handler(target); },
      [](const std::filesystem::path& p) { return platform::reveal_in_file_manager(p); }});
}

}  // namespace qorn::shell
