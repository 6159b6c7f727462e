#pragma once
// The web-view application shell: one GTK window with a WebKitGTK view, named
// commands from the page, plug-ins, managed state, a multi-threaded Asio
// runtime with a blocking pool, and the sidecar facility.
//
// Threading: the builder, the setup hook, window events and command handlers
// run on the GTK main thread. Everything else reaches it with post_main.

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"
#include "shell/command_arg.hpp"
#include "shell/context.hpp"
#include "shell/sidecar.hpp"

namespace qorn::shell {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class AppCore;  // the running application; private to the shell

// The application's folders, resolved from its identifier.
class PathResolver {
 public:
  virtual ~PathResolver() = default;
  virtual Result<fs::path> app_data_dir() const = 0;
  virtual Result<fs::path> app_local_data_dir() const = 0;
  virtual Result<fs::path> app_config_dir() const = 0;
  virtual Result<fs::path> app_cache_dir() const = 0;
  virtual Result<fs::path> app_log_dir() const = 0;
  virtual Result<fs::path> resource_dir() const = 0;
  virtual Result<fs::path> document_dir() const = 0;
  virtual Result<fs::path> download_dir() const = 0;
  virtual Result<fs::path> home_dir() const = 0;
};

class WindowHandle;

// Cheap to copy; every task gets its own copy.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // The multi-threaded runtime that runs commands and tasks.
  boost::asio::any_io_executor executor() const;
  // Starts a detached task on the runtime; an exception ending it is logged.
  void spawn(boost::asio::awaitable<void> task) const;
  // For blocking work: file copies, directory walks, swarm connects.
  boost::asio::thread_pool& blocking_pool() const;
  // Runs `fn` on the GTK main thread.
  void post_main(std::function<void()> fn) const;

  const PathResolver& path() const;
  const Context& context() const;
  // The program shipped beside the executable ("stream").
  Sidecar sidecar(std::string_view name) const;
  std::optional<WindowHandle> get_window(std::string_view label) const;
  // Sends an event to the page's listeners in every window, and to the
  // program's own listeners. Callable from any thread.
  void emit(std::string_view event, const Json& payload) const;
  // The same, to the listeners of one window only (and the program's own).
  void emit_to(std::string_view window_label, std::string_view event, const Json& payload) const;
  // The program's own listener; called on the main thread with the payload.
  // The id undoes it with unlisten.
  std::uint64_t listen(std::string_view event, std::function<void(const Json&)> handler) const;
  void unlisten(std::uint64_t id) const;
  // Ends the process at once with `code`.
  [[noreturn]] void exit(int code) const;

  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_of(std::type_index(typeid(T))));
  }

  // The running application, for the shell's own parts.
  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  std::shared_ptr<void> state_of(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

// Answers a page call exactly once, on the main thread (posted there when
// called from elsewhere). A responder dropped without an answer rejects with
// "command ended without an answer".
class Responder {
 public:
  struct State;
  explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void resolve(const Json& value) const;
  void reject(std::string_view error) const;

 private:
  std::shared_ptr<State> state_;
};

// One call of a program command from the page.
struct Invoke {
  std::string command;
  Json args;  // the page's argument object
  std::string window_label;
  AppHandle app;
  Responder responder;
};

// Returns false for a name it does not know; the shell then rejects the call
// with "Command {} not found".
using InvokeHandler = std::function<bool(Invoke&)>;

// "invalid args `{key}` for command `{command}`: {reason}"; for a missing key
// the reason is "command {command} missing required key {key}". T is a text,
// a boolean, a number, nlohmann::json, std::optional or std::vector of those.
template <class T>
Result<T> command_arg(const Invoke& call, std::string_view key) {
  return json_arg<T>(call.args, call.command, key);
}
// Absent and null both give nothing.
template <class T>
Result<std::optional<T>> optional_command_arg(const Invoke& call, std::string_view key) {
  return optional_json_arg<T>(call.args, call.command, key);
}

enum class WindowEventKind { close_requested, destroyed, resized, moved, focused, scale_factor_changed, theme_changed, drag_drop };

struct WindowEvent {
  WindowEventKind kind;
  // For close_requested: keeps the window open.
  std::function<void()> prevent_close;
};

class WindowHandle {
 public:
  explicit WindowHandle(std::shared_ptr<void> window) : window_(std::move(window)) {}
  std::string label() const;
  // Called on the main thread for every event of this window. Install it on
  // the main thread (the setup hook runs there).
  void on_window_event(std::function<void(const WindowEvent&)> handler) const;
  // Main thread only: the window's title, and its GtkWindow* (for dialogs
  // that need a parent).
  std::string title() const;
  void* gtk_window() const;

 private:
  std::shared_ptr<void> window_;
};

class Plugin;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  // Managed state keyed by type; a second registration of one type is a
  // fatal stop: "state for type '{}' is already being managed".
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    return manage_any(std::type_index(typeid(T)), typeid(T).name(), std::move(state));
  }
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(std::function<Status(AppHandle&)> hook);

  // Creates the windows of the context, calls the setup hook, then serves the
  // page until the last window is gone. The error is the event loop's.
  Status run(const Context& context);

 private:
  Builder& manage_any(std::type_index type, std::string_view name, std::shared_ptr<void> state);
  std::unique_ptr<struct BuilderState> s_;
};

}  // namespace qorn::shell
