#pragma once
// Which headers cross the proxy, in each direction. Pure functions over
// ordered (name, value) lists; values are raw bytes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorn::middleware {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One of RFC 9110's "tchar" bytes, the bytes of header names and methods.
bool is_token_char(char c);
// An RFC 9110 token: one or more of the "tchar" bytes.
bool is_valid_header_name(std::string_view name);
// Every byte TAB or in 0x20-0x7E.
bool is_valid_header_value(std::string_view value);

// The headers sent to a gateway: every incoming header except "host" whose
// name and value are valid, the last value of a repeated name winning (in the
// place of its first appearance), names in lower case; then "host" := `host`
// when given. The body-framing headers content-length and transfer-encoding
// are left out: the gateway request never carries a body, and a forwarded
// framing header would make the gateway wait for one.
HeaderList gateway_request_headers(const HeaderList& incoming, const std::optional<std::string>& host);

// The headers stored in the cache: every value of every header, names in
// lower case in the order of their first appearance, each name's values
// consecutive in their order; a value with a byte outside TAB and 0x20-0x7E
// becomes the empty text.
HeaderList cached_headers(const HeaderList& gateway);

// The headers of the answer on a miss: per name, in the order of first
// appearance, its first value only; skipped when the name or that value is
// not valid. Framing headers are left to the server (see `is_framing_header`).
HeaderList miss_answer_headers(const HeaderList& gateway);

// The headers of an answer from the cache: the stored pairs with a later pair
// of a name replacing the earlier one (last value wins, first position kept).
// Framing headers are left out as on a miss.
HeaderList hit_answer_headers(const HeaderList& stored);

// content-length, transfer-encoding and connection describe the gateway's
// connection, not the answer we send: the server frames our own body.
bool is_framing_header(std::string_view name);

}  // namespace qorn::middleware
