#pragma once
// Media segment name arithmetic of the prefetch step: which segment a path
// names and the paths of the segments after it. Pure functions (no state, no
// I/O), so they can be fuzzed on their own. Arithmetic is unsigned 32-bit and
// wraps around.

#include <cstdint>
#include <string>
#include <string_view>

namespace qorn::middleware {

inline constexpr std::string_view SEGMENT_SUFFIX = ".kyxx";

struct SegmentName {
  std::string file_name;  // last path segment; empty when none or not UTF-8
  std::string stem;       // file_name without any ".kyxx"
  std::string digits;     // the ASCII digits of stem, in order
  std::uint32_t number = 0;  // digits as a number; 0 when empty or too large
};

SegmentName parse_segment_name(std::string_view path);

// Digits read as an unsigned 32-bit decimal number (leading zeros allowed);
// 0 when empty, not all digits, or above 4294967295.
std::uint32_t parse_segment_number(std::string_view digits);

// stem with `digits` cut from its end as often as it ends with them; the
// stem itself when digits is empty.
std::string segment_prefix(std::string_view stem, std::string_view digits);

// prefix + n + ".kyxx".
std::string segment_file_name(std::string_view prefix, std::uint32_t n);

// The path of segment n of the same stream as `name`, from `path`.
std::string next_segment_path(std::string_view path, const SegmentName& name, std::uint32_t n);

// The third piece of the path split at "/" (the content id of
// /ipfs/<id>/720p/x.kyxx); empty when there are fewer pieces.
std::string segment_folder(std::string_view path);

}  // namespace qorn::middleware
