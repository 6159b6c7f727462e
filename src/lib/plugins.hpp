#pragma once
// The shell plug-ins of the program, registered in their fixed order.

#include "shell/shell.hpp"

namespace qorn::lib {

// os, shell, sql, fs, opener, dialog, each with its default setup. The
// shell core itself provides path, event and app.
void register_plugins(shell::Builder& builder);

}  // namespace qorn::lib
