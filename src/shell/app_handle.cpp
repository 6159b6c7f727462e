/*
 * Implements AppHandle and WindowHandle as thin forwards to the AppCore and Window they hold.
 * Window and event calls go through the core, or are posted to the main thread, so that window
 * changes happen there.
 */
#include <spdlog/spdlog.h>

#include "lib/support/log.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "shell/app_core.hpp"
#include "shell/main_thread.hpp"
#include "shell/window.hpp"

namespace qorn::shell {

boost::asio::any_io_executor AppHandle::executor() const { return core_->runtime().executor(); }

void AppHandle::spawn(boost::asio::awaitable<void> task) const { core_->runtime().spawn(std::move(task)); }

boost::asio::thread_pool& AppHandle::blocking_pool() const { return core_->runtime().blocking_pool(); }

void AppHandle::post_main(std::function<void()> fn) const { post_to_main(std::move(fn)); }

const PathResolver& AppHandle::path() const { return core_->paths(); }

const Context& AppHandle::context() const { return core_->context(); }

Sidecar AppHandle::sidecar(std::string_view name) const {
  // "binaries/stream" and "stream" both name the file beside the executable.
  const fs::path file = fs::path(std::string(name)).filename();
  auto dir = platform::executable_dir();
  // If the executable folder cannot be found, the sidecar gets an empty path instead of an error.
  return Sidecar(dir ? *dir / file : fs::path(), core_->runtime().executor());
}

std::optional<WindowHandle> AppHandle::get_window(std::string_view label) const {
  auto w = core_->window(label);
  if (!w) return std::nullopt;
  return WindowHandle(std::move(w));
}

void AppHandle::emit(std::string_view event, const Json& payload) const {
  // No window label lets page listeners in every window receive the event.
  core_->emit(std::nullopt, std::string(event), payload);
}

void AppHandle::emit_to(std::string_view window_label, std::string_view event, const Json& payload) const {
  core_->emit(std::string(window_label), std::string(event), payload);
}

std::uint64_t AppHandle::listen(std::string_view event, std::function<void(const Json&)> handler) const {
  return core_->events().listen_native(event, std::move(handler));
}

void AppHandle::unlisten(std::uint64_t id) const { core_->events().unlisten(id); }

void AppHandle::exit(int code) const {
  // Loggers are flushed first because exit_now runs no destructors, so buffered log lines would
  // otherwise be lost.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  platform::exit_now(code);
}

std::shared_ptr<void> AppHandle::state_of(std::type_index type) const { return core_->state(type); }

// window_ is held without its type, and the cast relies on it holding a Window.
std::string WindowHandle::label() const { return std::static_pointer_cast<Window>(window_)->label(); }

void WindowHandle::on_window_event(std::function<void(const WindowEvent&)> handler) const {
  // The handler is attached later, on the main thread, so it may not be in place yet when this
  // returns.
  run_on_main([w = std::static_pointer_cast<Window>(window_), handler = std::move(handler)]() mutable {
    w->add_handler(std::move(handler));
  });
}

std::string WindowHandle::title() const { return std::static_pointer_cast<Window>(window_)->title(); }

void* WindowHandle::gtk_window() const { return std::static_pointer_cast<Window>(window_)->gtk_window(); }

}  // namespace qorn::shell
