#include "lib/plugins.hpp"

#include "shell/plugins/fs_plugin.hpp"

namespace qorn::lib {

void register_plugins(shell::Builder& builder) {
  builder.plugin(shell::make_fs_plugin());
}

}  // namespace qorn::lib
