#pragma once
// The running application behind every AppHandle: the context, the runtime,
// managed state, plug-ins, the command handler, the event lists and the
// windows. Private to the shell.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/event_registry.hpp"
#include "shell/path_resolver.hpp"
#include "shell/plugin.hpp"
#include "shell/runtime.hpp"
#include "shell/shell.hpp"

namespace qorn::shell {

class Window;

using StateMap = std::unordered_map<std::type_index, std::shared_ptr<void>>;

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(const Context& context, StateMap states, std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler handler,
          unsigned runtime_threads = 0);
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  const Context& context() const { return context_; }
  Runtime& runtime() { return runtime_; }
  const AppPathResolver& paths() const { return paths_; }
  EventRegistry& events() { return events_; }
  AppHandle handle() { return AppHandle(shared_from_this()); }

  std::shared_ptr<void> state(std::type_index type) const;
  Plugin* plugin(std::string_view name) const;
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  const InvokeHandler& invoke_handler() const { return invoke_handler_; }

  // The development server's URL in development builds, else empty.
  std::string_view dev_url() const;

  // Windows: main thread only.
  void add_window(std::shared_ptr<Window> window);
  void remove_window(const Window* window);
  std::shared_ptr<Window> window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;

  // Hands an event to the program's listeners and to the page listeners (of
  // one window when `window_label` is set). Any thread; delivered on the
  // main thread.
  void emit(std::optional<std::string> window_label, std::string event, nlohmann::json payload);

 private:
  void deliver(const std::optional<std::string>& window_label, const std::string& event, const nlohmann::json& payload);

  const Context& context_;
  Runtime runtime_;
  AppPathResolver paths_;
  StateMap states_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;
  EventRegistry events_;
  // Windows are made and destroyed on the main thread, but looked up from
  // tasks too.
  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<Window>> windows_;
};

}  // namespace qorn::shell
