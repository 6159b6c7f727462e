#include "lib/run.hpp"

#include "lib/support/log.hpp"
#include "platform/platform.hpp"

namespace qorn {

void run() {
  log::install_from_env();
  log::get(log::lib)->info("🚀 App starting on platform: {}", platform::platform_name());
}

}  // namespace qorn
