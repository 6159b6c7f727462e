/*
 * Implements LogCapture, which adds a spdlog sink to the project's loggers when it is constructed
 * and removes it when it is destroyed. The sink stores each record's level name, logger name and
 * message text. Readers take a locked copy through snapshot, then format or filter that copy.
 */
#include "support/log_capture.hpp"

#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "lib/support/log.hpp"

namespace qorn::testing {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  struct Record {
    std::string level, target, text;
  };
  std::vector<Record> records;

  // base_sink calls this with its mutex already held, so records needs no lock of its own here;
  // snapshot and reset take the same mutex.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    records.push_back({std::string(spdlog::level::to_string_view(msg.level).data(),
                                   spdlog::level::to_string_view(msg.level).size()),
                       std::string(msg.logger_name.data(), msg.logger_name.size()),
                       std::string(msg.payload.data(), msg.payload.size())});
  }
  // Records stay in memory, so there is nothing to flush.
  void flush_() override {}

  std::vector<Record> snapshot() {
    std::lock_guard lock(mutex_);
    return records;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    records.clear();
  }
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
LogCapture::~LogCapture() { log::remove_sink(sink_); }

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  // Level names come from spdlog, such as info or warning, which gives lines like info qorn_lib:
  // shown.
  for (const auto& r : sink_->snapshot()) out.push_back(r.level + " " + r.target + ": " + r.text);
  return out;
}

std::vector<std::string> LogCapture::texts(std::string_view target) const {
  std::vector<std::string> out;
  for (const auto& r : sink_->snapshot())
    if (r.target == target) out.push_back(r.text);
  return out;
}

// Matches against the formatted lines, so a fragment can hit the level or the target as well as
// the text.
bool LogCapture::contains(std::string_view fragment) const {
  for (const auto& l : lines())
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

void LogCapture::clear() { sink_->reset(); }

}  // namespace qorn::testing
