/*
 * Keeps the lists of event listeners behind one mutex. Page listeners name a window and a
 * page-side callback number, and native ones hold a function. Both kinds take ids from one shared
 * counter, so unlisten can search both lists by id alone. The two target queries return copies,
 * letting the caller deliver an event after the lock is released.
 */
#include "shell/event_registry.hpp"

#include <algorithm>

namespace qorn::shell {

// An empty name fails; otherwise every byte must be an ASCII letter, digit or one of - / : _, so
// "file:saved" passes and "file saved" fails on its space.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

std::uint64_t EventRegistry::listen_page(std::string_view event, std::string_view window_label, std::uint64_t handler) {
  // The counter is atomic, so taking an id needs no lock; ids start at 1 and are handed out in
  // increasing order.
  const std::uint64_t id = next_id_++;
  std::lock_guard lock(mutex_);
  page_.push_back({id, std::string(event), std::string(window_label), handler});
  return id;
}

bool EventRegistry::unlisten_page(std::string_view event, std::string_view window_label, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // Id, event and window must all match, so a listener is removed only through the window and
  // event it was registered with.
  const auto it = std::find_if(page_.begin(), page_.end(), [&](const PageListener& l) {
    return l.id == id && l.event == event && l.window_label == window_label;
  });
  if (it == page_.end()) return false;
  page_.erase(it);
  return true;
}

void EventRegistry::forget_window(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  // Removes page listeners only; native listeners are not tied to a window.
  std::erase_if(page_, [&](const PageListener& l) { return l.window_label == window_label; });
}

std::uint64_t EventRegistry::listen_native(std::string_view event, NativeHandler handler) {
  const std::uint64_t id = next_id_++;
  std::lock_guard lock(mutex_);
  native_.push_back({id, std::string(event), std::move(handler)});
  return id;
}

void EventRegistry::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(native_, [&](const NativeListener& l) { return l.id == id; });
  // Ids come from one counter, so at most one entry across both lists carries this id.
  std::erase_if(page_, [&](const PageListener& l) { return l.id == id; });
}

std::vector<EventRegistry::PageTarget> EventRegistry::page_targets(std::string_view event,
                                                                   std::optional<std::string_view> window_label) const {
  std::lock_guard lock(mutex_);
  std::vector<PageTarget> out;
  for (const auto& l : page_) {
    if (l.event != event) continue;
    // With no label given, listeners of every window are returned.
    if (window_label && l.window_label != *window_label) continue;
    out.push_back({l.window_label, l.handler, l.id});
  }
  return out;
}

std::vector<EventRegistry::NativeHandler> EventRegistry::native_targets(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<NativeHandler> out;
  for (const auto& l : native_) {
    if (l.event == event) out.push_back(l.handler);
  }
  return out;
}

}  // namespace qorn::shell
