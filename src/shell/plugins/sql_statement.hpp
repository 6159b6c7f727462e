#pragma once
// Running one query on an open SQLite connection with JSON values bound to
// its positional parameters ("?", "?NNN" or "$1"). Values are always bound,
// never put into the SQL text. null -> NULL, true/false -> 1/0, integers,
// floats, texts as they are, lists and objects as their JSON text.

#include <string>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"

struct sqlite3;

namespace qorn::shell {

// [rowsAffected, lastInsertId]. A query with values holds one statement; one
// without may hold several, run in order.
Result<nlohmann::json> sql_execute(sqlite3* db, const std::string& query, const nlohmann::json& values);

// The rows as objects keyed by column name: integers, floats, texts, null,
// and blobs as lists of bytes.
Result<nlohmann::json> sql_select(sqlite3* db, const std::string& query, const nlohmann::json& values);

}  // namespace qorn::shell
