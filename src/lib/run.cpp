/*
 * Assembles and starts the application. It installs logging and creates the single shared server
 * state, which goes to both the builder and the setup hook. It then registers the plug-ins and the
 * command handler, builds the context and runs. Any failure before or during the run is a fatal
 * stop.
 */
#include "lib/run.hpp"

#include <fmt/format.h>

#include "lib/context_thread.hpp"
#include "lib/dispatcher.hpp"
#include "lib/fatal.hpp"
#include "lib/middleware_commands.hpp"
#include "lib/plugins.hpp"
#include "lib/setup_hook.hpp"
#include "lib/support/log.hpp"
#include "middleware/server.hpp"
#include "shell/shell.hpp"

namespace qorn {

void run() {
  // Logging is installed before any step below can log, and a second installation is treated as
  // fatal.
  if (!log::install_from_env()) lib::fatal_stop("logger already installed");

  auto server_state = middleware::make_shared_server_state();
  shell::Builder builder;
  lib::manage_server_state(builder, server_state);
  lib::register_plugins(builder);
  builder.invoke_handler(lib::handle_invoke);
  // The lambda keeps its own copy of the shared pointer, so the state managed by the builder and
  // the one the hook hands to the server tasks are the same object.
  builder.setup([server_state](shell::AppHandle& app) { return lib::setup_hook(app, server_state); });

  const shell::Context& context = lib::build_context_on_large_stack();
  if (auto ran = builder.run(context); !ran) {
    lib::fatal_stop(fmt::format("error while running the application: {}", ran.error()));
  }
}

}  // namespace qorn
