#pragma once
// The SQL plug-in: the page's SQLite databases (sql_databases.hpp), the
// files kept in the application's configuration folder. The URLs of the
// configuration's preload list are opened at setup.
//
// Arguments and results (JSON):
//   load    {"db": "sqlite:database.db"} -> the URL
//   execute {"db": url, "query": text, "values"?: [value, ...]}
//           -> [rowsAffected, lastInsertId]
//   select  {"db": url, "query": text, "values"?: [value, ...]}
//           -> [{column: value, ...}, ...]
//   close   {"db"?: url} -> true (all databases when "db" is absent)

#include <memory>

#include "shell/plugin.hpp"
#include "shell/plugins/sql_databases.hpp"

namespace qorn::shell {

class SqlPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "sql"; }
  void setup(AppHandle& app) override;
  bool handle(PluginCall& call) override;

 private:
  std::unique_ptr<SqlDatabases> databases_;
};

std::unique_ptr<Plugin> make_sql_plugin();

// The command on `databases`, answering through `done`.
void run_sql_command(SqlDatabases& databases, std::string_view command, const nlohmann::json& args,
                     SqlDatabases::Done done);

}  // namespace qorn::shell
