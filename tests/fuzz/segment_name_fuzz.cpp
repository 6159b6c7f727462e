// The prefetch step's segment-name arithmetic on arbitrary request paths.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "middleware/segment_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qorn::middleware;
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  // Only ASCII digits are allowed in the digits, and number must equal what parse_segment_number
  // gives for them.
  const SegmentName name = parse_segment_name(path);
  for (const char c : name.digits) QORN_FUZZ_CHECK(c >= '0' && c <= '9');
  QORN_FUZZ_CHECK(name.number == parse_segment_number(name.digits));
  QORN_FUZZ_CHECK(name.stem.size() <= name.file_name.size());
  QORN_FUZZ_CHECK(name.file_name.find('/') == std::string::npos);

  // The prefix must be a leading part of the stem.
  const std::string prefix = segment_prefix(name.stem, name.digits);
  QORN_FUZZ_CHECK(prefix.size() <= name.stem.size());
  QORN_FUZZ_CHECK(name.stem.compare(0, prefix.size(), prefix) == 0);

  // Five segments ahead, wrapping around at 2^32.
  for (std::uint32_t i = 1; i <= 5; ++i) {
    // uint32 addition wraps, e.g. number 4294967295 plus 1 gives 0; the file name must still end
    // with SEGMENT_SUFFIX.
    const std::uint32_t n = name.number + i;
    const std::string file = segment_file_name(prefix, n);
    QORN_FUZZ_CHECK(file.size() >= SEGMENT_SUFFIX.size());
    QORN_FUZZ_CHECK(file.compare(file.size() - SEGMENT_SUFFIX.size(), SEGMENT_SUFFIX.size(), SEGMENT_SUFFIX) == 0);
    const std::string next = next_segment_path(path, name, n);
    // With no file name, next_segment_path must return the path unchanged.
    if (name.file_name.empty()) QORN_FUZZ_CHECK(next == path);
  }

  // The folder is a single path component, so it holds no slash.
  const std::string folder = segment_folder(path);
  QORN_FUZZ_CHECK(folder.find('/') == std::string::npos);
  QORN_FUZZ_CHECK(folder.size() <= path.size());
  return 0;
}
