#pragma once
// An HTTP status as log lines and probe errors show it: code and standard
// reason phrase ("404 Not Found").

#include <string>

namespace qorn::middleware {

// "599 <unknown status code>" for a code without a registered phrase.
std::string status_text(unsigned code);

}  // namespace qorn::middleware
