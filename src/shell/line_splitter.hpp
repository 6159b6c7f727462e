#pragma once
// Cuts a byte stream into lines, each with its "\n" kept; bytes are passed
// on exactly as they came (no decoding).

#include <string>
#include <string_view>
#include <vector>

namespace qorn::shell {

class LineSplitter {
 public:
  // The lines completed by `chunk`.
  std::vector<std::string> feed(std::string_view chunk);
  // What is left after the stream's end: a last line without terminator,
  // or nothing.
  std::string finish();

 private:
  std::string pending_;
};

}  // namespace qorn::shell
