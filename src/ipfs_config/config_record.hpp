#pragma once
// The storage configuration record and its JSON form in qorn_ipfs_config.json.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"

namespace qorn::ipfs_config {

inline constexpr std::string_view kConfigFileName = "qorn_ipfs_config.json";
inline constexpr std::string_view kConfigVersion = "1.0.0";

struct IpfsConfig {
  std::string ipfs_path;                      // the IPFS repository folder
  std::optional<std::string> last_migration;  // RFC 3339 local time of the last move
  std::string version;

  friend bool operator==(const IpfsConfig&, const IpfsConfig&) = default;
};

// Keys in field order; an absent last_migration is written as null.
nlohmann::ordered_json to_json(const IpfsConfig& config);

// The file's text: two-space indentation, no line feed after the last brace.
std::string serialize_config(const IpfsConfig& config);

// IpfsConfig { ipfs_path: "...", last_migration: None, version: "1.0.0" }
std::string debug_form(const IpfsConfig& config);

// Reads the file's text leniently: ipfs_path and version must be texts,
// last_migration may be missing or null, other keys are ignored, a key given
// twice is refused. The error is the reader's own message.
Result<IpfsConfig> parse_config(std::string_view text);

}  // namespace qorn::ipfs_config
