#pragma once
// The start-up hook: called once by the shell on the main thread when the
// application is ready and its windows exist.

#include <memory>

#include "lib/support/result.hpp"
#include "middleware/server.hpp"
#include "shell/shell.hpp"

namespace qorn::lib {

// Records the storage base directory, starts the background tasks (the
// content server, the periodic gateway benchmark, the IPFS start-up tasks)
// and hooks the main window's events. Always succeeds.
Status setup_hook(shell::AppHandle& app, const std::shared_ptr<middleware::SharedServerState>& server_state);

// Starts the IPFS tasks of start-up. The node control is not part of this
// build, so there is none to start yet.
void spawn_startup_tasks(shell::AppHandle app);

}  // namespace qorn::lib
