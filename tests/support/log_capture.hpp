#pragma once
// Captures log records as "LEVEL target: text" lines while it lives.
#include <memory>
#include <string>
#include <vector>

namespace qorn::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // Only the texts of records with this target.
  std::vector<std::string> texts(std::string_view target) const;
  bool contains(std::string_view fragment) const;
  void clear();

  struct Sink;

 private:
  std::shared_ptr<Sink> sink_;
};

}  // namespace qorn::testing
