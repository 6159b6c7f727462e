/*
 * Reads members of a command's JSON arguments and turns each wrong or absent value into an error
 * naming the key and the command. All readers go through raw, which returns one shared null for an
 * absent member or for arguments that are not an object, so absent and explicit null are treated
 * alike. The object keeps a reference to the arguments, which must outlive it.
 */
#include "shell/plugins/call_args.hpp"

namespace qorn::shell {
namespace {

const nlohmann::json& null_json() {
  // A single static null lets raw and option return references without storing anything per call.
  static const nlohmann::json null_value;
  return null_value;
}

}  // namespace

Error CallArgs::invalid(std::string_view key, std::string_view reason) const {
  return make_error(arg_detail::invalid_args(key, command_, reason));
}

Error CallArgs::missing(std::string_view key) const { return invalid(key, arg_detail::missing_key(command_, key)); }

const nlohmann::json& CallArgs::raw(std::string_view key) const {
  if (!args_.is_object()) return null_json();
  const auto it = args_.find(key);
  return it == args_.end() ? null_json() : *it;
}

Result<std::string> CallArgs::text(std::string_view key) const {
  const auto& v = raw(key);
  if (v.is_null()) return missing(key);
  if (!v.is_string()) return invalid(key, arg_detail::invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<std::optional<std::string>> CallArgs::optional_text(std::string_view key) const {
  const auto& v = raw(key);
  // Here null is allowed and gives an empty optional, while any non-string value is still an
  // error.
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return invalid(key, arg_detail::invalid_type(v, "a string"));
  return std::optional<std::string>(v.get<std::string>());
}

Result<std::vector<std::string>> CallArgs::texts(std::string_view key) const {
  const auto& v = raw(key);
  if (v.is_null()) return missing(key);
  if (!v.is_array()) return invalid(key, arg_detail::invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& x : v) {
    // One non-string element rejects the whole list; no partial list is returned.
    if (!x.is_string()) return invalid(key, arg_detail::invalid_type(x, "a string"));
    out.push_back(x.get<std::string>());
  }
  return out;
}

const nlohmann::json& CallArgs::option(std::string_view key) const {
  const auto& options = raw("options");
  if (!options.is_object()) return null_json();
  const auto it = options.find(key);
  return it == options.end() ? null_json() : *it;
}

Result<bool> CallArgs::option_flag(std::string_view key, bool fallback) const {
  const auto& v = option(key);
  if (v.is_null()) return fallback;
  // The key in the error is prefixed, e.g. "options.recursive", so the refusal points at the
  // nested member.
  if (!v.is_boolean()) return invalid("options." + std::string(key), arg_detail::invalid_type(v, "a boolean"));
  return v.get<bool>();
}

std::string not_available(std::string_view plugin, std::string_view command) {
  // Example: plugin "fs" and command "exists" give "plugin:fs|exists is not available in this
  // build".
  return "plugin:" + std::string(plugin) + "|" + std::string(command) + " is not available in this build";
}

}  // namespace qorn::shell
