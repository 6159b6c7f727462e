/*
 * Tests the sql plugin through run_sql_command against a SqlDatabases keyed by connection URL,
 * with database files under a temporary config folder. Commands answer through a callback on the
 * database's own thread, so the fixture turns each answer into a future with a time limit. The
 * tests go through load, then execute or select, then close. They check value binding, how SQLite
 * values map to JSON, error text, reopening, and that calls queued on one database run in order.
 */
#include "shell/plugins/sql_plugin.hpp"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "shell/plugins/sql_databases.hpp"
#include "support/temp_dir.hpp"

namespace qorn::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Sql : public ::testing::Test {
 protected:
  // Answers arrive on the database's thread; the test waits for each, with
  // a bound so a lost answer fails instead of hanging.
  Result<json> call(std::string_view command, const json& args) {
    // Held in a shared pointer, so the callback can still set the value if the answer arrives
    // after this frame has timed out.
    auto promise = std::make_shared<std::promise<Result<json>>>();
    auto future = promise->get_future();
    run_sql_command(db_, command, args, [promise](Result<json> r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return make_error("no answer");
    return future.get();
  }
  Result<json> exec(const std::string& q, const json& values = json::array()) {
    return call("execute", {{"db", url_}, {"query", q}, {"values", values}});
  }
  Result<json> select(const std::string& q, const json& values = json::array()) {
    return call("select", {{"db", url_}, {"query", q}, {"values", values}});
  }
  qorn::testing::TempDir tmp_;
  // The folder comes from this callback, so "sqlite:database.db" is stored as config/database.db,
  // as the first test checks.
  SqlDatabases db_{[this]() -> Result<fs::path> { return tmp_.path() / "config"; }};
  std::string url_ = "sqlite:database.db";
};

TEST_F(Sql, LoadCreatesTheFileInTheFolder) {
  auto r = call("load", {{"db", url_}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, json(url_));
  ASSERT_TRUE(exec("CREATE TABLE t (x)").ok());
  EXPECT_TRUE(fs::exists(tmp_.path() / "config/database.db"));
  // Loading again shares the open connection.
  EXPECT_EQ(*call("load", {{"db", url_}}), json(url_));
}

TEST_F(Sql, ExecuteAndSelectWithPositionalValues) {
  ASSERT_TRUE(call("load", {{"db", url_}}).ok());
  ASSERT_TRUE(exec("CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY AUTOINCREMENT, userId TEXT NOT NULL, "
                   "body TEXT, score REAL, synced INTEGER, extra TEXT)")
                  .ok());
  auto first = exec("INSERT INTO notes (userId, body, score, synced, extra) VALUES (?, ?, ?, ?, ?)",
                    json::array({"u1", "<p>Xin chào</p>", 9.5, true, json{{"k", 1}}}));
  ASSERT_TRUE(first.ok()) << first.error();
  // execute answers with [rows changed, last inserted id]: one row with id 1 here, then id 2.
  EXPECT_EQ(*first, json::array({1, 1}));
  // Numbered "$n" markers bind by position just like "?", and null binds as SQL NULL.
  auto second = exec("INSERT INTO notes (userId, body, synced) VALUES ($1, $2, $3)", json::array({"u2", nullptr, false}));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, json::array({1, 2}));
  auto update = exec("UPDATE notes SET synced = ? WHERE synced = ?", json::array({1, 0}));
  // Only the second row has synced 0, so one row changes, and the second number stays at the last
  // inserted id, 2.
  EXPECT_EQ(*update, json::array({1, 2}));
  // A statement that changes nothing reports no rows, not the previous count.
  EXPECT_EQ((*exec("CREATE TABLE IF NOT EXISTS other (y)"))[0], 0);

  auto rows = select("SELECT id, userId, body, score, synced, extra FROM notes WHERE userId = $1", json::array({"u1"}));
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0], json({{"id", 1}, {"userId", "u1"}, {"body", "<p>Xin chào</p>"}, {"score", 9.5}, {"synced", 1},
                              {"extra", "{\"k\":1}"}}));
  auto nulls = select("SELECT body, score FROM notes WHERE id = ?", json::array({2}));
  EXPECT_EQ((*nulls)[0], json({{"body", nullptr}, {"score", nullptr}}));
  // Using "$1" twice takes the same value both times.
  auto repeated = select("SELECT $1 AS a, $2 AS b, $1 AS c", json::array({"x", 2}));
  EXPECT_EQ((*repeated)[0], json({{"a", "x"}, {"b", 2}, {"c", "x"}}));
  auto blob = select("SELECT x'00ff' AS b");
  // A BLOB comes back as an array of byte values.
  EXPECT_EQ((*blob)[0]["b"], json::array({0, 255}));
}

TEST_F(Sql, InjectionAttemptStaysData) {
  ASSERT_TRUE(call("load", {{"db", url_}}).ok());
  ASSERT_TRUE(exec("CREATE TABLE users (name TEXT)").ok());
  // Because it is bound as a value, the quotes and semicolon are stored as they are, and the table
  // remains, as the final count shows.
  const std::string evil = "x'); DROP TABLE users; --";
  ASSERT_TRUE(exec("INSERT INTO users (name) VALUES (?)", json::array({evil})).ok());
  auto rows = select("SELECT name FROM users WHERE name = ?", json::array({evil}));
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["name"], evil);
  auto none = select("SELECT name FROM users WHERE name = ?", json::array({"' OR '1'='1"}));
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(select("SELECT count(*) AS n FROM users").ok());
}

TEST_F(Sql, BadQueriesAndValuesAreClearErrors) {
  ASSERT_TRUE(call("load", {{"db", url_}}).ok());
  ASSERT_TRUE(exec("CREATE TABLE t (a, b)").ok());
  const std::pair<std::string, json> cases[] = {
      {"INSERT INTO t VALUES (?, ?)", json::array({1})},
      {"INSERT INTO t VALUES (?, ?)", json::array({1, 2, 3})},
      {"INSERT INTO t VALUES (:a, :b)", json::array({1, 2})},
      {"INSERT INTO t VALUES (?, ?); DELETE FROM t", json::array({1, 2})},
      {"SELECT * FROM missing", json::array()},
      {"NOT SQL AT ALL", json::array()},
  };
  for (const auto& [q, values] : cases) {
    auto r = exec(q, values);
    EXPECT_FALSE(r.ok()) << q;
  }
  auto missing_table = select("SELECT * FROM missing");
  ASSERT_FALSE(missing_table.ok());
  EXPECT_NE(missing_table.error().find("no such table: missing"), std::string::npos);
  EXPECT_TRUE(select("SELECT * FROM t")->empty());
  auto not_list = call("execute", {{"db", url_}, {"query", "SELECT 1"}, {"values", "x"}});
  ASSERT_FALSE(not_list.ok());
  auto no_query = call("select", {{"db", url_}});
  ASSERT_FALSE(no_query.ok());
  EXPECT_EQ(no_query.error(), "invalid args `query` for command `select`: command select missing required key query");
  // Several statements without values run in order.
  EXPECT_TRUE(exec("INSERT INTO t VALUES (1, 2); INSERT INTO t VALUES (3, 4);").ok());
  EXPECT_EQ(select("SELECT a FROM t ORDER BY a")->size(), 2u);
}

TEST_F(Sql, NotLoadedAndClosedDatabases) {
  auto r = exec("SELECT 1");
  ASSERT_FALSE(r.ok());
  // Using a URL before load fails, and the error names the URL.
  EXPECT_EQ(r.error(), "database sqlite:database.db not loaded");
  auto bad = call("load", {{"db", "postgres://x"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid connection url: postgres://x");
  ASSERT_TRUE(call("load", {{"db", url_}}).ok());
  EXPECT_EQ(*call("close", {{"db", url_}}), json(true));
  EXPECT_FALSE(exec("SELECT 1").ok());
  // Closing the same URL a second time fails.
  EXPECT_FALSE(call("close", {{"db", url_}}).ok());
  ASSERT_TRUE(call("load", {{"db", url_}}).ok());
  ASSERT_TRUE(call("load", {{"db", "sqlite:other.db"}}).ok());
  // close without "db" closes every loaded database and answers true.
  EXPECT_EQ(*call("close", json::object()), json(true));
  EXPECT_FALSE(exec("SELECT 1").ok());
}

TEST_F(Sql, DataSurvivesAReopen) {
  ASSERT_TRUE(call("load", {{"db", url_}}).ok());
  ASSERT_TRUE(exec("CREATE TABLE t (v TEXT)").ok());
  ASSERT_TRUE(exec("INSERT INTO t VALUES (?)", json::array({"kept"})).ok());
  ASSERT_TRUE(call("close", {{"db", url_}}).ok());
  ASSERT_TRUE(call("load", {{"db", url_}}).ok());
  // The data was written to the file, so a fresh connection reads it back.
  EXPECT_EQ((*select("SELECT v FROM t"))[0]["v"], "kept");
}

TEST_F(Sql, CallsOnOneDatabaseRunInOrder) {
  ASSERT_TRUE(call("load", {{"db", url_}}).ok());
  ASSERT_TRUE(exec("CREATE TABLE t (i INTEGER)").ok());
  // Queued without waiting; the select queued last sees all of them.
  std::vector<std::future<Result<json>>> answers;
  for (int i = 0; i < 50; ++i) {
    auto p = std::make_shared<std::promise<Result<json>>>();
    answers.push_back(p->get_future());
    // db_.execute is called directly, so all fifty statements queue without waiting for answers.
    db_.execute(url_, "INSERT INTO t VALUES (?)", json::array({i}), [p](Result<json> r) { p->set_value(std::move(r)); });
  }
  auto rows = select("SELECT count(*) AS n, max(i) AS m FROM t");
  // Fifty rows with a maximum of 49 shows that every insert ran before the select.
  EXPECT_EQ((*rows)[0], json({{"n", 50}, {"m", 49}}));
  for (auto& a : answers) {
    // Each insert's answer also arrives and reports success.
    ASSERT_EQ(a.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(a.get().ok());
  }
}

}  // namespace
}  // namespace qorn::shell
