// Built only while the capability matcher is missing: every plug-in call is
// refused, as an empty capability would refuse it.
#include <fmt/format.h>

#include "shell/capability.hpp"

namespace qorn::shell {

std::string command_key(std::string_view plugin, std::string_view command) {
  return fmt::format("plugin:{}|{}", plugin, command);
}

Result<ResolvedScope> check_call(const Capability&, std::string_view plugin, std::string_view command,
                                 std::string_view, bool) {
  return make_error(fmt::format("Command {} not allowed by ACL", command_key(plugin, command)));
}

}  // namespace qorn::shell
