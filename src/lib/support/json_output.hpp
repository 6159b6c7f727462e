#pragma once
// JSON as the program writes it. nlohmann::json keeps object keys sorted (the
// order the platform record, the marker and the node configuration need);
// nlohmann::ordered_json keeps the order of insertion (records with a fixed
// field order). Floats come out in shortest round-trip form with 50 written as
// 50.0; non-finite numbers as null; invalid UTF-8 in texts as U+FFFD.

#include <string>

#include <nlohmann/json.hpp>

namespace qorn {

template <class Json>
std::string dump_compact(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Two spaces per level, ": " between key and value, "{}" and "[]" for empty
// containers, no line feed after the last brace.
template <class Json>
std::string dump_pretty(const Json& j) {
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qorn
