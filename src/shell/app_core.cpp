/*
 * Holds the running application's shared parts for AppHandle. State and plug-in lookups read
 * collections fixed at construction, while the window list is guarded by a mutex because tasks
 * look windows up too. emit moves to the main thread, where deliver calls native listeners first,
 * then runs a delivery script in the window of each page target.
 */
#include "shell/app_core.hpp"

#include <algorithm>

#include "lib/support/json_output.hpp"
#include "lib/support/log.hpp"
#include "shell/bridge_script.hpp"
#include "shell/main_thread.hpp"
#include "shell/window.hpp"

namespace qorn::shell {

AppCore::AppCore(const Context& context, StateMap states, std::vector<std::unique_ptr<Plugin>> plugins,
                 InvokeHandler handler, unsigned runtime_threads)
    : context_(context),
      runtime_(runtime_threads),
      paths_(std::string(context.config.identifier)),
      states_(std::move(states)),
      plugins_(std::move(plugins)),
      invoke_handler_(std::move(handler)) {}

// The runtime is stopped in the body, before any member is destroyed.
AppCore::~AppCore() { runtime_.stop(); }

std::shared_ptr<void> AppCore::state(std::type_index type) const {
  const auto it = states_.find(type);
  // A type that was never registered gives null rather than an error.
  return it == states_.end() ? nullptr : it->second;
}

Plugin* AppCore::plugin(std::string_view name) const {
  for (const auto& p : plugins_) {
    // The first plug-in with a matching name is returned.
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

std::string_view AppCore::dev_url() const {
#ifdef QORN_DEV_SERVER
  return context_.config.dev_url;
#else
  return {};
#endif
}

void AppCore::add_window(std::shared_ptr<Window> window) {
  std::lock_guard lock(windows_mutex_);
  windows_.push_back(std::move(window));
}

void AppCore::remove_window(const Window* window) {
  std::lock_guard lock(windows_mutex_);
  // Removal is by identity. A pointer not in the list leaves it unchanged.
  std::erase_if(windows_, [&](const std::shared_ptr<Window>& w) { return w.get() == window; });
}

std::shared_ptr<Window> AppCore::window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Window>> AppCore::windows() const {
  std::lock_guard lock(windows_mutex_);
  // Returns a copy, so the caller can iterate without holding the lock.
  return windows_;
}

void AppCore::emit(std::optional<std::string> window_label, std::string event, nlohmann::json payload) {
  // shared_from_this keeps the core alive until the posted call runs. It requires the core to be
  // owned by a shared_ptr.
  run_on_main([self = shared_from_this(), window_label = std::move(window_label), event = std::move(event),
               payload = std::move(payload)] { self->deliver(window_label, event, payload); });
}

void AppCore::deliver(const std::optional<std::string>& window_label, const std::string& event,
                      const nlohmann::json& payload) {
  for (const auto& handler : events_.native_targets(event)) {
    // A throwing native listener is logged and skipped, so the remaining listeners still run.
    try {
      handler(payload);
    } catch (const std::exception& e) {
      log::get(log::lib)->error("listener of {} failed: {}", event, e.what());
    }
  }
  const auto targets =
      events_.page_targets(event, window_label ? std::optional<std::string_view>(*window_label) : std::nullopt);
  if (targets.empty()) return;
  // The payload is serialised once for every page. With ensure_ascii set and replace as the error
  // handler, invalid UTF-8 is replaced instead of throwing.
  const std::string payload_json = payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  for (const auto& t : targets) {
    // A target whose window has closed is skipped.
    if (auto w = window(t.window_label)) w->evaluate(event_delivery_script(t.handler, event, t.id, payload_json));
  }
}

}  // namespace qorn::shell
