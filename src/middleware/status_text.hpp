#pragma once
// An HTTP status as log lines show it: code and reason phrase ("404 Not Found").

#include <string>

namespace qorn::middleware {

// The bare code when the reason phrase is unknown.
std::string status_text(unsigned status);

}  // namespace qorn::middleware
