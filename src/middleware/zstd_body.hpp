#pragma once
// Decoding of zstd-compressed answer bodies (the one content coding the HTTP
// client decodes itself, so that no other coding is ever touched).

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/support/result.hpp"

namespace qorn::middleware {

// The decoded bytes of one or more concatenated zstd frames. Fails with
// libzstd's text for damaged or cut-short input, and when the output would
// exceed `max_bytes`.
Result<std::string> decode_zstd(std::string_view encoded, std::size_t max_bytes);

}  // namespace qorn::middleware
