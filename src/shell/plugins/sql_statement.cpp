/*
 * Runs SQL text on an open SQLite connection. run prepares each statement of the query in turn,
 * binds the positional JSON values, steps it, and adds up the rows it changed, keeping result rows
 * when asked. sql_execute answers [changes, last insert rowid] and sql_select answers the rows.
 * Values are accepted only for a single-statement query. bind_value maps JSON to SQLite types and
 * column_value maps them back.
 */
#include "shell/plugins/sql_statement.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>

#include "lib/support/debug_form.hpp"

namespace qorn::shell {
namespace {

using Json = nlohmann::json;
using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// Reads the connection's latest error, so it must be called right after the failing call, before
// another call on db replaces it.
Error db_error(sqlite3* db) {
  return make_error("error returned from database: (code: " + std::to_string(sqlite3_extended_errcode(db)) + ") " +
                    sqlite3_errmsg(db));
}

bool only_blank(const char* text) {
  // Whitespace and comments after the last statement are not a statement.
  std::string_view rest(text);
  while (!rest.empty()) {
    if (std::isspace(static_cast<unsigned char>(rest.front())) || rest.front() == ';') {
      rest.remove_prefix(1);
    } else if (rest.substr(0, 2) == "--") {
      const auto nl = rest.find('\n');
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    } else if (rest.substr(0, 2) == "/*") {
      const auto end = rest.find("*/", 2);
      if (end == std::string_view::npos) return false;
      rest.remove_prefix(end + 2);
    } else {
      return false;
    }
  }
  return true;
}

Status bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const Json& v) {
  int rc = SQLITE_OK;
  if (v.is_null()) {
    rc = sqlite3_bind_null(stmt, index);
  } else if (v.is_boolean()) {
    rc = sqlite3_bind_int(stmt, index, v.get<bool>() ? 1 : 0);
  } else if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max())) {
      return make_error("value " + v.dump() + " does not fit a 64-bit integer");
    }
    rc = sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(u));
  } else if (v.is_number_integer()) {
    rc = sqlite3_bind_int64(stmt, index, v.get<sqlite3_int64>());
  } else if (v.is_number_float()) {
    rc = sqlite3_bind_double(stmt, index, v.get<double>());
  } else if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // SQLITE_TRANSIENT makes SQLite copy the bytes. The dumped text below is a local that dies
    // before the statement runs, so that copy is required there.
    rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    // Objects and arrays are stored as their JSON text.
    const std::string s = v.dump();
    rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) return db_error(db);
  return {};
}

// Which value a parameter takes: "?" and "?NNN" by their index, "$N" by N.
// Named parameters have no place among positional values.
Result<std::size_t> value_number(sqlite3_stmt* stmt, int index) {
  const char* name = sqlite3_bind_parameter_name(stmt, index);
  // Nameless "?" parameters have a null name and "?NNN" names start with "?". Both take the
  // parameter's own index, which for "?3" is 3.
  if (name == nullptr || name[0] == '?') return static_cast<std::size_t>(index);
  std::string_view n(name + 1);
  const bool digits = !n.empty() && n.find_first_not_of("0123456789") == std::string_view::npos;
  // Only "$" followed by one to six digits passes, which also keeps strtoul far from overflow.
  // ":name", "@name" and "$abc" are refused.
  if (name[0] != '$' || !digits || n.size() > 6) {
    return make_error(std::string("parameter ") + name + " is not positional; use ? or $1, $2, ...");
  }
  const auto number = static_cast<std::size_t>(std::strtoul(n.data(), nullptr, 10));
  if (number == 0) return make_error("parameter $0 does not exist; values are numbered from $1");
  return number;
}

Status bind_all(sqlite3* db, sqlite3_stmt* stmt, const Json& values) {
  const int count = sqlite3_bind_parameter_count(stmt);
  std::size_t highest = 0;
  for (int i = 1; i <= count; ++i) {
    auto number = value_number(stmt, i);
    if (!number) return std::move(number).take_error();
    // A query using $2 with one value fails with "needs value 2 but 1 were given". A number of at
    // least 1 keeps the index below in range.
    if (*number > values.size()) {
      return make_error("the query needs value " + std::to_string(*number) + " but " + std::to_string(values.size()) +
                        " were given");
    }
    highest = std::max(highest, *number);
    if (auto st = bind_value(db, stmt, i, values[*number - 1]); !st) return st;
  }
  // A value no parameter takes is a mistake in the caller's query.
  if (highest != values.size()) {
    return make_error(std::to_string(values.size()) + " values were given but the query takes " +
                      std::to_string(highest));
  }
  return {};
}

Json column_value(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    // SQLite integers come back as signed 64-bit numbers.
    case SQLITE_INTEGER: return Json(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(stmt, i);
      // JSON has no NaN or infinity, so non-finite floats become null.
      return std::isfinite(d) ? Json(d) : Json(nullptr);
    }
    case SQLITE_TEXT: {
      // Text is fetched before its byte count, so the count is that of the text form.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return Json(utf8_lossy(std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)))));
    }
    case SQLITE_BLOB: {
      // A zero-length blob may give a null pointer, but the loop then reads nothing. A blob comes
      // back as an array of byte numbers.
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
      const int n = sqlite3_column_bytes(stmt, i);
      Json out = Json::array();
      for (int k = 0; k < n; ++k) out.push_back(p[k]);
      return out;
    }
    default: return Json(nullptr);
  }
}

struct Outcome {
  std::int64_t changes = 0;
  Json rows = Json::array();
};

// Prepares, binds and steps each statement of `query`; rows are kept when
// `keep_rows`.
Result<Outcome> run(sqlite3* db, const std::string& query, const Json& values, bool keep_rows) {
  // Checked here as well for callers that do not go through run_sql_command.
  if (!values.is_array()) return make_error("values must be a list");
  Outcome out;
  const char* rest = query.c_str();
  const char* end = query.c_str() + query.size();
  bool first = true;
  // The loop stops when only blanks remain, so a trailing "; -- note" does not lead to another
  // prepare.
  while (rest < end && !only_blank(rest)) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &raw, &tail) != SQLITE_OK) return db_error(db);
    // The statement is finalised on every return path, the error returns below included.
    Statement stmt(raw, &sqlite3_finalize);
    // With values, a second statement is refused after it has been prepared. The first statement
    // is refused before binding when anything other than blanks follows it. Without values,
    // "CREATE ...; INSERT ..." runs both in order.
    if (!first && !values.empty()) return make_error("a query with values must hold one statement");
    first = false;
    if (stmt && !only_blank(tail) && !values.empty()) return make_error("a query with values must hold one statement");
    // Prepare leaves the statement null for text holding no statement, and such text is skipped.
    if (stmt) {
      if (auto st = bind_all(db, stmt.get(), values); !st) return std::move(st).take_error();
      // The total counts only rows that statements changed, so a CREATE or
      // SELECT after an INSERT reports 0 rather than the INSERT's count.
      const auto before = sqlite3_total_changes64(db);
      const int columns = sqlite3_column_count(stmt.get());
      int rc = 0;
      while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        // Rows are still stepped to the end when not kept, so the statement runs in full.
        if (!keep_rows) continue;
        Json row = Json::object();
        // Columns sharing a name overwrite each other: "SELECT 1 AS a, 2 AS a" gives {"a": 2}.
        for (int i = 0; i < columns; ++i) row[sqlite3_column_name(stmt.get(), i)] = column_value(stmt.get(), i);
        out.rows.push_back(std::move(row));
      }
      // A failing step fails the whole call, but statements already run in the same query are not
      // undone by this code.
      if (rc != SQLITE_DONE) return db_error(db);
      // Changes add up across statements, so two INSERTs of one row each report 2.
      out.changes += sqlite3_total_changes64(db) - before;
    }
    rest = tail;
  }
  return out;
}

}  // namespace

Result<Json> sql_execute(sqlite3* db, const std::string& query, const Json& values) {
  auto out = run(db, query, values, false);
  if (!out) return std::move(out).take_error();
  // The rowid is per connection. If this query inserted nothing, it is the one left by an earlier
  // insert on the same database.
  return Json::array({out->changes, static_cast<std::int64_t>(sqlite3_last_insert_rowid(db))});
}

Result<Json> sql_select(sqlite3* db, const std::string& query, const Json& values) {
  auto out = run(db, query, values, true);
  if (!out) return std::move(out).take_error();
  // A query that yields no rows answers an empty list.
  return std::move(out->rows);
}

}  // namespace qorn::shell
