/*
 * Builds the error texts the page receives when a call's argument is missing or has the wrong
 * type. The Convert templates and json_arg nest a type or value message inside invalid_args.
 */
#include "shell/command_arg.hpp"

#include <fmt/format.h>

#include "lib/support/debug_form.hpp"

namespace qorn::shell::arg_detail {

// Numbers are printed with dump, so 5 reads integer `5`; strings are shown through debug_text. Any
// other JSON type falls to the generic "value".
std::string describe_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", debug_text(value.get_ref<const std::string&>()));
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_value(value), expected);
}

std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_value(value), expected);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Example: json_arg wraps this text in invalid_args. A missing "path" for "read" therefore reads:
// invalid args `path` for command `read`: command read missing required key path.
std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

}  // namespace qorn::shell::arg_detail
