#include "shell/plugins/sql_databases.hpp"

#include <sqlite3.h>

#include <atomic>
#include <system_error>

#include "lib/support/debug_form.hpp"
#include "lib/support/log.hpp"
#include "shell/plugins/sql_statement.hpp"

namespace qorn::shell {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Five front-end modules share one database; a writer waits this long for
// another statement's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;

std::string not_loaded(const std::string& url) { return "database " + url + " not loaded"; }

}  // namespace

SqlWorker::SqlWorker(fs::path file) : file_(std::move(file)), thread_([this] { loop(); }) {}

SqlWorker::~SqlWorker() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void SqlWorker::post(Job job) {
  {
    std::lock_guard lock(m_);
    if (!stopping_) {
      jobs_.push_back(std::move(job));
      cv_.notify_one();
      return;
    }
  }
  // Raced with a close: the database is gone for this job.
  job(nullptr, "the database was closed");
}

void SqlWorker::stop() {
  std::lock_guard lock(m_);
  stopping_ = true;
  cv_.notify_one();
}

bool SqlWorker::finished() const {
  std::lock_guard lock(m_);
  return finished_;
}

void SqlWorker::loop() {
  sqlite3* db = nullptr;
  std::string open_error;
  std::error_code ec;
  if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
  if (ec) {
    open_error = "failed to create the folder of " + path_text(file_) + ": " + ec.message();
  } else if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr) != SQLITE_OK) {
    open_error = "failed to open " + path_text(file_) + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    db = nullptr;
  } else {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
  }
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A job that throws must not end the thread with statements still
    // queued behind it; its caller's answer is then the responder's own
    // "ended without an answer".
    try {
      job(db, open_error);
    } catch (const std::exception& e) {
      log::get(log::lib)->error("a database job failed: {}", e.what());
    } catch (...) {
      log::get(log::lib)->error("a database job failed");
    }
  }
  // Statements are finalised inside each job, so the close cannot fail on
  // a leftover one.
  sqlite3_close(db);
  std::lock_guard lock(m_);
  finished_ = true;
}

SqlDatabases::SqlDatabases(std::function<Result<fs::path>()> folder) : folder_(std::move(folder)) {}

SqlDatabases::~SqlDatabases() {
  std::map<std::string, std::unique_ptr<SqlWorker>> open;
  std::vector<std::unique_ptr<SqlWorker>> closing;
  {
    std::lock_guard lock(m_);
    open.swap(open_);
    closing.swap(closing_);
  }
  // The workers' destructors run the queued jobs and join.
}

Result<fs::path> SqlDatabases::file_for(const std::string& url) const {
  constexpr std::string_view prefix = "sqlite:";
  if (url.rfind(prefix, 0) != 0 || url.size() == prefix.size() || url.find('\0') != std::string::npos) {
    return make_error("invalid connection url: " + url);
  }
  fs::path name(url.substr(prefix.size()));
  if (name.is_absolute()) return name.lexically_normal();
  auto folder = folder_();
  if (!folder) return make_error("no folder for the database " + url + ": " + folder.error());
  return (*folder / name).lexically_normal();
}

void SqlDatabases::reap_locked() {
  std::erase_if(closing_, [](const std::unique_ptr<SqlWorker>& w) { return w->finished(); });
}

void SqlDatabases::load(const std::string& url, Done done) {
  auto file = file_for(url);
  if (!file) return done(std::move(file).take_error());
  std::lock_guard lock(m_);
  reap_locked();
  auto& worker = open_[url];
  if (!worker) worker = std::make_unique<SqlWorker>(*file);
  worker->post([this, url, done = std::move(done)](sqlite3* db, const std::string& open_error) {
    if (db != nullptr) return done(Json(url));
    done(make_error(open_error));
    // A database that did not open is not kept: the next load tries again.
    std::lock_guard relock(m_);
    auto it = open_.find(url);
    if (it != open_.end()) {
      it->second->stop();
      closing_.push_back(std::move(it->second));
      open_.erase(it);
    }
  });
}

void SqlDatabases::run(const std::string& url, Done done, std::function<Result<Json>(sqlite3*)> work) {
  std::lock_guard lock(m_);
  const auto it = open_.find(url);
  if (it == open_.end()) return done(make_error(not_loaded(url)));
  it->second->post([url, done = std::move(done), work = std::move(work)](sqlite3* db, const std::string&) {
    if (db == nullptr) return done(make_error(not_loaded(url)));
    done(work(db));
  });
}

void SqlDatabases::execute(const std::string& url, std::string query, Json values, Done done) {
  run(url, std::move(done), [query = std::move(query), values = std::move(values)](sqlite3* db) {
    return sql_execute(db, query, values);
  });
}

void SqlDatabases::select(const std::string& url, std::string query, Json values, Done done) {
  run(url, std::move(done), [query = std::move(query), values = std::move(values)](sqlite3* db) {
    return sql_select(db, query, values);
  });
}

void SqlDatabases::close(const std::optional<std::string>& url, Done done) {
  std::lock_guard lock(m_);
  reap_locked();
  std::vector<std::unique_ptr<SqlWorker>> closed;
  if (url) {
    auto it = open_.find(*url);
    if (it == open_.end()) return done(make_error(not_loaded(*url)));
    closed.push_back(std::move(it->second));
    open_.erase(it);
  } else {
    for (auto& [_, w] : open_) closed.push_back(std::move(w));
    open_.clear();
  }
  if (closed.empty()) return done(Json(true));
  // The answer comes once the statements queued before the close have run
  // on every database closed; the threads are joined later, never on the
  // caller's thread.
  auto remaining = std::make_shared<std::atomic<std::size_t>>(closed.size());
  auto shared_done = std::make_shared<Done>(std::move(done));
  for (auto& w : closed) {
    w->post([remaining, shared_done](sqlite3*, const std::string&) {
      if (remaining->fetch_sub(1) == 1) (*shared_done)(Json(true));
    });
    w->stop();
    closing_.push_back(std::move(w));
  }
}

}  // namespace qorn::shell
