/*
 * Runs the start-up steps. It stores the application-data folder in the middleware's shared base
 * directory, starts the server tasks and the start-up tasks, and attaches the main window's event
 * handler.
 */
#include "lib/setup_hook.hpp"

#include <mutex>

#include "lib/main_window_events.hpp"
#include "lib/middleware_commands.hpp"
#include "lib/support/debug_form.hpp"
#include "lib/support/log.hpp"
#include "middleware/storage_base_dir.hpp"
#include "platform/platform.hpp"

namespace qorn::lib {
namespace {

// A missing application-data folder is logged and skipped, leaving the shared path unchanged. The
// write is made while holding the mutex stored with the path.
void record_storage_base_dir(const shell::AppHandle& app) {
  auto log = log::get(log::lib);
  auto dir = app.path().app_data_dir();
  if (!dir) {
    log->error("Failed to get app_data_dir");
    return;
  }
  auto& base = middleware::app_data_dir_path();
  std::lock_guard lock(base.mutex);
  base.path = *dir;
  log->info("APP_DATA_DIR_PATH initialized: {}", debug_path(base.path));
}

}  // namespace

Status setup_hook(shell::AppHandle& app, const std::shared_ptr<middleware::SharedServerState>& server_state) {
  log::get(log::lib)->info("🚀 App starting on platform: {}", platform::platform_name());
  // The base directory is recorded before the server tasks are spawned, so it is already set when
  // they start.
  record_storage_base_dir(app);
  spawn_server_tasks(app, server_state);
  spawn_startup_tasks(app);
  // Without a window labelled "main", no handler is attached and the hook still succeeds.
  if (auto window = app.get_window("main")) window->on_window_event(MainWindowEventHandler(app));
  return {};
}

// Takes the handle by value and does nothing with it.
void spawn_startup_tasks(shell::AppHandle /*app*/) {}

}  // namespace qorn::lib
