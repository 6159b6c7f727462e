#include "lib/main_window_events.hpp"

#include "lib/shutdown_tasks.hpp"
#include "lib/support/log.hpp"

namespace qorn::lib {

// Reacts to the main window's events by spawning shutdown tasks, each given a copy of the handle
// this object owns.
void MainWindowEventHandler::operator()(const shell::WindowEvent& event) const {
  switch (event.kind) {
    case shell::WindowEventKind::close_requested:
      // The close is held back so the window stays open until close_request_task exits from the
      // main thread. An event without a prevent_close callback skips this step.
      if (event.prevent_close) event.prevent_close();
      app_.spawn(close_request_task(app_));
      console_out("Shutting down IPFS daemon (CloseRequested)...");
      break;
    case shell::WindowEventKind::destroyed:
      app_.spawn(destroyed_task(app_));
      break;
    default:
      break;
  }
}

}  // namespace qorn::lib
