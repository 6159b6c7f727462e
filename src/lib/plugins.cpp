#include "lib/plugins.hpp"

#include "shell/plugins/dialog_plugin.hpp"
#include "shell/plugins/fs_plugin.hpp"
#include "shell/plugins/opener_plugin.hpp"
#include "shell/plugins/os_plugin.hpp"
#include "shell/plugins/shell_plugin.hpp"
#include "shell/plugins/sql_plugin.hpp"

namespace qorn::lib {

// Each plug-in is built by its factory at the time of this call, and each .plugin result is
// chained into the next, so the builder receives them in the order written.
void register_plugins(shell::Builder& builder) {
  builder.plugin(shell::make_os_plugin())
      .plugin(shell::make_shell_plugin())
      .plugin(shell::make_sql_plugin())
      .plugin(shell::make_fs_plugin())
      .plugin(shell::make_opener_plugin())
      .plugin(shell::make_dialog_plugin());
}

}  // namespace qorn::lib
