// Built only while the project has no generated capability: the page may
// call no plug-in command at all.
#include "shell/capability.hpp"

namespace qorn::shell {

const Capability& generated_capability() {
  static const Capability capability{};
  return capability;
}

}  // namespace qorn::shell
