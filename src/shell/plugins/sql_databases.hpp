#pragma once
// The page's SQLite databases, each on a worker thread of its own: SQLite
// calls block, so none of them runs on the GTK main thread, and the calls on
// one database run one after another in the order they came.
//
// A database is named by its URL, "sqlite:" followed by a file name; a
// relative name is a file in the folder given at construction (created when
// missing), an absolute one is used as it stands. Answers arrive through the
// callback on the database's thread.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"

struct sqlite3;

namespace qorn::shell {

class SqlWorker {
 public:
  // The thread opens (creating) the file before it takes any job.
  explicit SqlWorker(std::filesystem::path file);
  ~SqlWorker();  // runs the queued jobs, closes the file, joins
  SqlWorker(const SqlWorker&) = delete;
  SqlWorker& operator=(const SqlWorker&) = delete;

  // `db` is null when opening failed; `open_error` then says why.
  using Job = std::function<void(sqlite3* db, const std::string& open_error)>;
  void post(Job job);
  // Takes no more jobs; the thread ends after the queued ones.
  void stop();
  bool finished() const;

 private:
  void loop();
  std::filesystem::path file_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  bool finished_ = false;
  std::thread thread_;
};

class SqlDatabases {
 public:
  using Done = std::function<void(Result<nlohmann::json>)>;
  // `folder` is asked at each load, so a folder that appears later works.
  explicit SqlDatabases(std::function<Result<std::filesystem::path>()> folder);
  ~SqlDatabases();

  // Answers the URL once the file is open; loading an open URL again reuses
  // its connection.
  void load(const std::string& url, Done done);
  // Answers [rowsAffected, lastInsertId].
  void execute(const std::string& url, std::string query, nlohmann::json values, Done done);
  // Answers the rows as objects keyed by column name.
  void select(const std::string& url, std::string query, nlohmann::json values, Done done);
  // One database, or all of them when `url` is empty; answers true.
  // "database {url} not loaded" when it was not open.
  void close(const std::optional<std::string>& url, Done done);

  // The file a URL names, or "invalid connection url: {url}".
  Result<std::filesystem::path> file_for(const std::string& url) const;

 private:
  void run(const std::string& url, Done done,
           std::function<Result<nlohmann::json>(sqlite3*)> work);
  void reap_locked();
  std::function<Result<std::filesystem::path>()> folder_;
  std::mutex m_;
  std::map<std::string, std::unique_ptr<SqlWorker>> open_;
  std::vector<std::unique_ptr<SqlWorker>> closing_;
};

}  // namespace qorn::shell
