#pragma once
// What a program command answers: a JSON value that resolves the page's
// promise, or an error text that rejects it.

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"

namespace qorn::lib {

using Json = nlohmann::json;
using CommandReply = Result<Json>;

}  // namespace qorn::lib
