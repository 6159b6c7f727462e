/*
 * Converts IpfsConfig to and from its JSON text. Writing goes through an ordered_json, so keys
 * come out in field order. Reading first parses with a callback that refuses a repeated top-level
 * key, then checks the object field by field, turning each mismatch into a message that names the
 * field, the value found and the type expected.
 */
#include "ipfs_config/config_record.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "lib/support/debug_form.hpp"
#include "lib/support/json_output.hpp"

namespace qorn::ipfs_config {
namespace {

using nlohmann::json;

// Scalars show their value, containers only their kind: 5 gives "integer `5`", and a string gives
// "string" followed by its quoted JSON text.
std::string type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case json::value_t::string: return fmt::format("string {}", value.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(std::string_view field, const json& value, std::string_view expected) {
  return make_error(fmt::format("invalid type for field `{}`: {}, expected {}", field, type_name(value), expected));
}

// nlohmann keeps the last of two equal keys without a word; the record must
// not silently depend on which copy wins, so the top-level object's keys are
// watched while parsing.
Result<json> parse_rejecting_duplicates(std::string_view text) {
  // One key set per object still open, so the stack size tells which object a key belongs to. Only
  // size 1, the outermost object, is checked: repeated keys in nested objects pass.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  auto watch = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end: open_objects.pop_back(); break;
      case json::parse_event_t::key:
        if (open_objects.size() == 1 && !open_objects.back().insert(parsed.get<std::string>()).second &&
            !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    return true;
  };
  json value;
  try {
    // Syntax errors throw a json exception, whose text becomes the error as it is.
    value = json::parse(text.begin(), text.end(), watch);
  } catch (const json::exception& e) {
    return make_error(e.what());
  }
  // Checked only after a successful parse, so a syntax error is reported instead of a duplicate.
  if (duplicate) return make_error(fmt::format("duplicate field `{}`", *duplicate));
  return value;
}

Result<std::string> required_text(const json& object, std::string_view field) {
  const auto it = object.find(field);
  if (it == object.end()) return make_error(fmt::format("missing field `{}`", field));
  if (!it->is_string()) return invalid_type(field, *it, "a string");
  return it->get<std::string>();
}

}  // namespace

nlohmann::ordered_json to_json(const IpfsConfig& config) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["ipfs_path"] = config.ipfs_path;
  // An empty optional becomes JSON null rather than leaving the key out, so the written file
  // always has all three keys.
  j["last_migration"] = config.last_migration ? nlohmann::ordered_json(*config.last_migration) : nullptr;
  j["version"] = config.version;
  return j;
}

std::string serialize_config(const IpfsConfig& config) { return dump_pretty(to_json(config)); }

std::string debug_form(const IpfsConfig& config) {
  return fmt::format("IpfsConfig {{ ipfs_path: {}, last_migration: {}, version: {} }}", debug_text(config.ipfs_path),
                     debug_optional(config.last_migration), debug_text(config.version));
}

Result<IpfsConfig> parse_config(std::string_view text) {
  auto parsed = parse_rejecting_duplicates(text);
  if (!parsed) return std::move(parsed).take_error();
  const json& object = *parsed;
  // For example, the text "[1]" gives "invalid type: sequence, expected struct IpfsConfig".
  if (!object.is_object()) {
    return make_error(fmt::format("invalid type: {}, expected struct IpfsConfig", type_name(object)));
  }
  IpfsConfig config;
  // Fields are checked in the order ipfs_path, last_migration, version, and the first failure is
  // the one reported.
  auto ipfs_path = required_text(object, "ipfs_path");
  if (!ipfs_path) return std::move(ipfs_path).take_error();
  config.ipfs_path = std::move(*ipfs_path);
  // A missing key and null both leave last_migration empty, so the output of to_json reads back as
  // an equal record.
  if (const auto it = object.find("last_migration"); it != object.end() && !it->is_null()) {
    if (!it->is_string()) return invalid_type("last_migration", *it, "a string or null");
    config.last_migration = it->get<std::string>();
  }
  auto version = required_text(object, "version");
  if (!version) return std::move(version).take_error();
  config.version = std::move(*version);
  return config;
}

}  // namespace qorn::ipfs_config
