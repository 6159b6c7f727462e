/*
 * Collects managed state, plug-ins, a command handler and a setup hook in a BuilderState, and run
 * consumes them once. run starts GTK and builds the AppCore with the four core plug-ins ahead of
 * the program's own. It then runs each plug-in's setup, collects its page script and creates the
 * shared web context, wiring WebDriver automation if it was requested. Finally it creates and
 * loads every configured window, calls the setup hook and enters the GTK main loop. Assembly
 * mistakes such as a duplicate state type or plug-in name end the process with status 101 instead
 * of returning an error.
 */
#include <cxxabi.h>

#include <cstdlib>

#include <fmt/format.h>

#include "lib/support/log.hpp"
#include "platform/process.hpp"
#include "shell/app_core.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/bridge_script.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugins/core_plugins.hpp"
#include "shell/web_context.hpp"
#include "shell/window.hpp"

namespace qorn::shell {

struct BuilderState {
  StateMap states;
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler handler;
  std::function<Status(AppHandle&)> setup;
  bool ran = false;
};

namespace {

// When demangling fails (non-zero status), the input text is used unchanged. The demangled buffer
// is allocated by __cxa_demangle and released with free, and free on a null pointer does nothing.
std::string readable_type_name(std::string_view mangled) {
  int status = 0;
  const std::string name(mangled);
  char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string out = status == 0 && demangled != nullptr ? demangled : name;
  std::free(demangled);
  return out;
}

// A programming error in how the application is put together: stop before
// anything runs, the way a failed assertion would.
[[noreturn]] void fatal_stop(const std::string& message) {
  console_err(message);
  platform::exit_now(101);
}

// The core plug-ins are added first, so a program plug-in named like one of them is rejected. Each
// new plug-in is compared against everything already added, which also catches duplicates among
// the program's own.
std::vector<std::unique_ptr<Plugin>> with_core_plugins(std::vector<std::unique_ptr<Plugin>> own) {
  std::vector<std::unique_ptr<Plugin>> all;
  all.push_back(make_event_plugin());
  all.push_back(make_app_plugin());
  all.push_back(make_window_plugin());
  all.push_back(make_path_plugin());
  for (auto& p : own) {
    const bool taken = std::any_of(all.begin(), all.end(), [&](const auto& q) { return q->name() == p->name(); });
    if (taken) fatal_stop(fmt::format("plugin {} is already registered", p->name()));
    all.push_back(std::move(p));
  }
  return all;
}

bool automation_requested() {
#ifdef QORN_AUTOMATION
  // Only test builds look at their arguments: WebKitWebDriver starts the
  // program with this one.
  for (const auto& a : platform::own_arguments()) {
    if (a == "--automation") return true;
  }
#endif
  return false;
}

WebKitWebContext* make_web_context(const AppCore& core, const WindowConfig* main) {
  WebContextOptions options;
  options.assets = &core.context().assets;
  // Only the first window's incognito flag decides whether the shared context gets persistent
  // folders. Without a data folder the cache folder is ignored too; a missing cache folder alone
  // just leaves cache_dir unset.
  const bool incognito = main != nullptr && main->incognito;
  if (!incognito) {
    auto data = core.paths().web_view_data_dir();
    auto cache = core.paths().app_cache_dir();
    if (data) {
      options.data_dir = *data;
      if (cache) options.cache_dir = *cache / "EBWebView";
    } else {
      log::get(log::lib)->warn("no folder for the web view's data ({}); local storage will not persist", data.error());
    }
  }
  return create_web_context(options);
}

}  // namespace

Builder::Builder() : s_(std::make_unique<BuilderState>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::manage_any(std::type_index type, std::string_view name, std::shared_ptr<void> state) {
  // emplace refuses an existing key, so managing the same type twice is fatal rather than a
  // replacement.
  if (!s_->states.emplace(type, std::move(state)).second) {
    fatal_stop(fmt::format("state for type '{}' is already being managed", readable_type_name(name)));
  }
  return *this;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  s_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  s_->handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(std::function<Status(AppHandle&)> hook) {
  s_->setup = std::move(hook);
  return *this;
}

Status Builder::run(const Context& context) {
  // run moves the states, plug-ins and handler out of the builder, so a second run would find them
  // empty; the flag refuses it instead.
  if (s_->ran) return make_error("the application has already run");
  s_->ran = true;
  mark_main_thread();
  platform::ignore_broken_pipes();
  if (gtk_init_check(nullptr, nullptr) == FALSE) return make_error("cannot open the display: GTK failed to start");

  auto core = std::make_shared<AppCore>(context, std::move(s_->states), with_core_plugins(std::move(s_->plugins)),
                                        std::move(s_->handler));
  AppHandle app = core->handle();
  std::vector<std::string> scripts;
  // Setup and script collection happen in registration order, core plug-ins first, before the web
  // context or any window exists.
  for (const auto& p : core->plugins()) {
    p->setup(app);
    scripts.push_back(p->init_script(app));
  }

  const auto windows = context.config.windows;
  const bool automation = automation_requested();
  WebKitWebContext* web_context = make_web_context(*core, windows.empty() ? nullptr : &windows.front());
  // Lives as long as the process: WebKit calls into it while a session runs.
  static AutomationHooks hooks;
  if (automation) {
    hooks.name = std::string(context.package.name);
    hooks.major = context.package.version_major;
    hooks.minor = context.package.version_minor;
    hooks.micro = context.package.version_patch;
    std::weak_ptr<AppCore> weak = core;
    // Prefers the window labelled "main" and falls back to the first window. The weak pointer
    // keeps the process-long hooks from extending the core's life, and returns null once the core
    // is gone.
    hooks.main_view = [weak]() -> WebKitWebView* {
      auto c = weak.lock();
      if (!c) return nullptr;
      auto w = c->window("main");
      if (!w) {
        const auto all = c->windows();
        if (all.empty()) return nullptr;
        w = all.front();
      }
      return w->web_view();
    };
    allow_automation(web_context, &hooks);
  }

  // One token per run is baked into the bridge script and passed in every window's setup, so each
  // page's calls can be checked against it.
  const std::string token = new_bridge_token();
  WebViewSetup setup{web_context, bridge_script(scripts, token), token, automation,
#ifdef NDEBUG
                     false
#else
                     true
#endif
  };
  for (const auto& config : windows) {
    auto window = Window::create(core, config, setup);
    core->add_window(window);
    // The driver navigates the window itself.
    if (!automation) window->load(resolve_window_url(config.url, core->dev_url()));
  }

  // The hook runs after every window exists and has started loading. On failure the runtime is
  // stopped and the error returned without entering the main loop.
  if (s_->setup) {
    Status hooked = s_->setup(app);
    if (!hooked) {
      core->runtime().stop();
      return make_error(fmt::format("the setup hook failed: {}", hooked.error()));
    }
  }
  // With no windows, the main loop is skipped and run returns at once.
  if (!core->windows().empty()) gtk_main();
  core->runtime().stop();
  return {};
}

}  // namespace qorn::shell
