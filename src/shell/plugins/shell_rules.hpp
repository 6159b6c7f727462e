#pragma once
// The decisions of the shell plug-in, as pure functions: which targets its
// open command hands to the system, and which programs execute and spawn may
// start.

#include <string>
#include <string_view>
#include <vector>

#include "lib/support/result.hpp"
#include "shell/capability.hpp"

namespace qorn::shell {

// With no open rule configured, a target is accepted only when it matches
// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
bool default_open_rule_accepts(std::string_view target);

// Accepted when a program value of the scope ({"name", "sidecar", "args"})
// has this name and sidecar flag and admits the arguments ("args": true any,
// false or absent none, a list exactly those). Otherwise
// "program not allowed on the configured shell scope: {name}".
Status check_program(const ResolvedScope& scope, std::string_view program, bool sidecar,
                     const std::vector<std::string>& args);

// The file beside the executable that a sidecar name stands for:
// "binaries/stream" -> "stream".
std::string sidecar_file_name(std::string_view program);

}  // namespace qorn::shell
