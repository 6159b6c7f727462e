/*
 * Renders a JSON value recursively in a tagged notation, each kind wrapped in its own label and
 * the items of a container joined with ", ".
 */
#include "ipfs_config/json_debug_form.hpp"

#include "lib/support/debug_form.hpp"
#include "lib/support/json_output.hpp"

namespace qorn::ipfs_config {

std::string debug_json(const nlohmann::json& value) {
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::null: return "Null";
    case json::value_t::boolean: return value.get<bool>() ? "Bool(true)" : "Bool(false)";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    // Numbers are printed in their compact JSON text: 1.5 gives "Number(1.5)".
    case json::value_t::number_float: return "Number(" + dump_compact(value) + ")";
    case json::value_t::string: return "String(" + debug_text(value.get_ref<const std::string&>()) + ")";
    case json::value_t::array: {
      std::string out = "Array [";
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        out += debug_json(item);
      }
      return out + "]";
    }
    case json::value_t::object: {
      std::string out = "Object {";
      bool first = true;
      // Keys come in the value's own order; nlohmann::json keeps objects sorted, so {"b":1,"a":2}
      // gives Object {"a": Number(2), "b": Number(1)}.
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += debug_text(key) + ": " + debug_json(item);
      }
      return out + "}";
    }
    // Only the binary and discarded kinds reach this case.
    default: return dump_compact(value);
  }
}

}  // namespace qorn::ipfs_config
