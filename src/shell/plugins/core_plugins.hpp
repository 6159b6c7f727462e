#pragma once
// The plug-ins every application gets from the shell itself, registered by
// the Builder before the program's own: event, app, window and path.

#include <memory>

#include "shell/plugin.hpp"

namespace qorn::shell {

std::unique_ptr<Plugin> make_event_plugin();
std::unique_ptr<Plugin> make_app_plugin();
std::unique_ptr<Plugin> make_window_plugin();
std::unique_ptr<Plugin> make_path_plugin();

// The shell's own version, as the app plug-in reports it.
inline constexpr std::string_view kShellVersion = "1.0.0";

}  // namespace qorn::shell
