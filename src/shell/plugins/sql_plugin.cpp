/*
 * Bridges the sql plug-in's calls to SqlDatabases. run_sql_command checks each command's arguments
 * and passes them on with a completion callback. SqlPlugin creates the databases at setup, opens
 * the preload URLs, and answers each call through that callback. Argument errors are answered at
 * once on the calling thread; the others are answered later by SqlDatabases.
 */
#include "shell/plugins/sql_plugin.hpp"

#include "lib/support/log.hpp"
#include "shell/plugins/answer.hpp"
#include "shell/plugins/call_args.hpp"

namespace qorn::shell {

using Json = nlohmann::json;

void run_sql_command(SqlDatabases& databases, std::string_view command, const Json& json_args,
                     SqlDatabases::Done done) {
  const CallArgs args(command, json_args);
  // close is handled first because its "db" is optional, and an absent one closes every database.
  if (command == "close") {
    auto db = args.optional_text("db");
    if (!db) return done(std::move(db).take_error());
    return databases.close(*db, std::move(done));
  }
  // For the other commands "db" is required and read first, so an unknown command without "db"
  // gets the missing-argument error, not "not available".
  auto db = args.text("db");
  if (!db) return done(std::move(db).take_error());
  if (command == "load") return databases.load(*db, std::move(done));
  if (command != "execute" && command != "select") return done(make_error(not_available("sql", command)));
  auto query = args.text("query");
  if (!query) return done(std::move(query).take_error());
  Json values = args.raw("values");
  // An absent or null "values" becomes an empty list. Any other non-list, such as an object, is
  // refused.
  if (values.is_null()) values = Json::array();
  if (!values.is_array()) return done(args.invalid("values", arg_detail::invalid_type(values, "a sequence")));
  if (command == "execute") return databases.execute(*db, std::move(*query), std::move(values), std::move(done));
  databases.select(*db, std::move(*query), std::move(values), std::move(done));
}

void SqlPlugin::setup(AppHandle& app) {
  // The folder is taken once: holding the handle here would keep the
  // application alive from inside one of its own plug-ins.
  auto folder = app.path().app_config_dir();
  // The lambda hands back this same value at every load, so the folder is not asked again.
  databases_ = std::make_unique<SqlDatabases>([folder] { return folder; });
  for (std::string_view url : app.context().config.sql_preload) {
    // Preload failures are only logged, since no caller waits. The URL is copied into the callback
    // because it runs later.
    databases_->load(std::string(url), [url = std::string(url)](Result<Json> r) {
      if (!r) log::get(log::lib)->error("failed to preload the database {}: {}", url, r.error());
    });
  }
}

bool SqlPlugin::handle(PluginCall& call) {
  // A call that arrives before setup is rejected rather than dereferencing a null pointer.
  if (!databases_) {
    call.responder.reject("the sql plug-in has not been set up");
    return true;
  }
  // Only exceptions thrown while dispatching are caught here. Exceptions inside jobs on a database
  // thread are caught by the worker instead.
  try {
    run_sql_command(*databases_, call.command, call.args,
                    [responder = call.responder](Result<Json> r) { answer(responder, r); });
  } catch (const std::exception& e) {
    call.responder.reject(std::string("internal error: ") + e.what());
  }
  return true;
}

std::unique_ptr<Plugin> make_sql_plugin() { return std::make_unique<SqlPlugin>(); }

}  // namespace qorn::shell
