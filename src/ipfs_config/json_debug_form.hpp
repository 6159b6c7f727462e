#pragma once
// The debug form of an untyped JSON value as log records show it:
// Object {"key": String("text"), "n": Number(1), "ok": Bool(true), "x": Null,
// "list": Array [Number(1)]}.

#include <string>

#include <nlohmann/json.hpp>

namespace qorn::ipfs_config {

std::string debug_json(const nlohmann::json& value);

}  // namespace qorn::ipfs_config
