#pragma once
// The asset table generated from the front end's build output.
#include "shell/context.hpp"

namespace qorn::shell::detail {

const AssetTable& embedded_assets();

}  // namespace qorn::shell::detail
