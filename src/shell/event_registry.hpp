#pragma once
// Who listens to which event: page listeners (a callback id inside one
// window's page) and the program's own listeners. Emitting is the core's
// business; this only keeps the lists. Safe from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qorn::shell {

// Event names are letters, digits and "-", "/", ":", "_" (they travel inside
// scripts and logs, so nothing else is accepted).
bool valid_event_name(std::string_view name);

class EventRegistry {
 public:
  using NativeHandler = std::function<void(const nlohmann::json&)>;

  // A page callback `handler` in window `window_label`; returns the
  // listener's id.
  std::uint64_t listen_page(std::string_view event, std::string_view window_label, std::uint64_t handler);
  // False when no such listener of that window exists.
  bool unlisten_page(std::string_view event, std::string_view window_label, std::uint64_t id);
  // A page that reloads or a window that closes loses its listeners.
  void forget_window(std::string_view window_label);

  std::uint64_t listen_native(std::string_view event, NativeHandler handler);
  void unlisten(std::uint64_t id);

  struct PageTarget {
    std::string window_label;
    std::uint64_t handler;
    std::uint64_t id;
  };
  // Listeners of `event`, in the order they were added; only those of
  // `window_label` when it is given.
  std::vector<PageTarget> page_targets(std::string_view event, std::optional<std::string_view> window_label) const;
  std::vector<NativeHandler> native_targets(std::string_view event) const;

 private:
  struct PageListener {
    std::uint64_t id;
    std::string event;
    std::string window_label;
    std::uint64_t handler;
  };
  struct NativeListener {
    std::uint64_t id;
    std::string event;
    NativeHandler handler;
  };
  mutable std::mutex mutex_;
  std::vector<PageListener> page_;
  std::vector<NativeListener> native_;
  std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace qorn::shell
