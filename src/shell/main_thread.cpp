/*
 * Remembers which thread is the main one and queues functions onto the default GLib main context,
 * where each runs once on that thread. Each queued function lives on the heap until GLib destroys
 * its source, which frees it.
 */
#include "shell/main_thread.hpp"

#include <atomic>
#include <thread>

#include <glib.h>

#include "lib/support/log.hpp"

namespace qorn::shell {
namespace {

// A default thread id matches no running thread, so on_main_thread is false everywhere until
// mark_main_thread is called.
std::atomic<std::thread::id> g_main_thread{};

gboolean run_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (const std::exception& e) {
    log::get(log::lib)->error("main-thread task failed: {}", e.what());
  } catch (...) {
    log::get(log::lib)->error("main-thread task failed");
  }
  // Removing the source after one run makes GLib call destroy_fn, which deletes the function.
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
  auto* data = new std::function<void()>(std::move(fn));
  // Default priority, not idle: replies to the page must not wait behind
  // layout and painting.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, data, destroy_fn);
  g_source_attach(source, g_main_context_default());
  // The context keeps its own reference once the source is attached, so dropping this one leaves
  // the source queued.
  g_source_unref(source);
}

void run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
  } else {
    post_to_main(std::move(fn));
  }
}

}  // namespace qorn::shell
