#pragma once
// Reading the arguments of a page call. Included by shell.hpp; the texts are
// the ones the page sees when a call carries a wrong or missing argument.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"

namespace qorn::shell {

namespace arg_detail {

// How a JSON value is named in a type error: "integer `5`", "string \"a\"",
// "null", "boolean `true`", "floating point `1.5`", "sequence", "map".
std::string describe_value(const nlohmann::json& value);
// "invalid type: {value}, expected {expected}"
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
// "invalid value: {value}, expected {expected}"
std::string invalid_value(const nlohmann::json& value, std::string_view expected);
// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);

template <class T>
struct Convert;

template <>
struct Convert<std::string> {
  static Result<std::string> from(const nlohmann::json& v) {
    if (!v.is_string()) return make_error(invalid_type(v, "a string"));
    return v.get<std::string>();
  }
};

template <>
struct Convert<bool> {
  static Result<bool> from(const nlohmann::json& v) {
    if (!v.is_boolean()) return make_error(invalid_type(v, "a boolean"));
    return v.get<bool>();
  }
};

template <>
struct Convert<nlohmann::json> {
  static Result<nlohmann::json> from(const nlohmann::json& v) { return v; }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Convert<T> {
  static std::string name() { return std::string(std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8); }
  static Result<T> from(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return make_error(invalid_value(v, name()));
      return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
      const auto i = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (i < 0) return make_error(invalid_value(v, name()));
        if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          return make_error(invalid_value(v, name()));
        }
      } else {
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
          return make_error(invalid_value(v, name()));
        }
      }
      return static_cast<T>(i);
    }
    return make_error(invalid_type(v, name()));
  }
};

template <class T>
requires std::is_floating_point_v<T>
struct Convert<T> {
  static Result<T> from(const nlohmann::json& v) {
    if (!v.is_number()) return make_error(invalid_type(v, sizeof(T) == 4 ? "f32" : "f64"));
    return v.get<T>();
  }
};

template <class T>
struct Convert<std::optional<T>> {
  static Result<std::optional<T>> from(const nlohmann::json& v) {
    if (v.is_null()) return std::optional<T>();
    auto inner = Convert<T>::from(v);
    if (!inner) return std::move(inner).take_error();
    return std::optional<T>(std::move(inner).value());
  }
};

template <class T>
struct Convert<std::vector<T>> {
  static Result<std::vector<T>> from(const nlohmann::json& v) {
    if (!v.is_array()) return make_error(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto one = Convert<T>::from(item);
      if (!one) return std::move(one).take_error();
      out.push_back(std::move(one).value());
    }
    return out;
  }
};

}  // namespace arg_detail

// The value under `key` in a call's argument object, converted to T. A
// missing key (or arguments that are no object) and a value of another type
// are errors with the texts above.
template <class T>
Result<T> json_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const auto* value = args.is_object() && args.contains(key) ? &args.at(std::string(key)) : nullptr;
  if (value == nullptr) {
    return make_error(arg_detail::invalid_args(key, command, arg_detail::missing_key(command, key)));
  }
  auto converted = arg_detail::Convert<T>::from(*value);
  if (!converted) return make_error(arg_detail::invalid_args(key, command, converted.error()));
  return converted;
}

// Absent and null both give nothing.
template <class T>
Result<std::optional<T>> optional_json_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (!args.is_object() || !args.contains(key)) return std::optional<T>();
  auto converted = arg_detail::Convert<std::optional<T>>::from(args.at(std::string(key)));
  if (!converted) return make_error(arg_detail::invalid_args(key, command, converted.error()));
  return converted;
}

}  // namespace qorn::shell
