/*
 * Splits a media segment path into file name, stem, digits and number, and builds the path of
 * another segment of the same stream by swapping the file name. For "/ipfs/abc/720p/seg007.kyxx"
 * the parse gives stem "seg007", digits "007" and number 7; the prefix is "seg", so segment 8
 * becomes "seg8.kyxx".
 */
#include "middleware/segment_name.hpp"

#include "lib/support/debug_form.hpp"
#include "middleware/content_type.hpp"
#include "middleware/ascii_text.hpp"

namespace qorn::middleware {

SegmentName parse_segment_name(std::string_view path) {
  SegmentName name;
  const auto segment = last_path_segment(path);
  // When there is no last segment, or it fails the UTF-8 check, file_name stays empty, and so do
  // stem and digits, which gives number 0.
  if (segment && is_valid_utf8(*segment)) name.file_name = std::string(*segment);
  name.stem = replace_all(name.file_name, SEGMENT_SUFFIX, "");
  // Digits are gathered from the whole stem, not only its end, and they keep their order.
  for (const char c : name.stem) {
    if (c >= '0' && c <= '9') name.digits.push_back(c);
  }
  name.number = parse_segment_number(name.digits);
  return name;
}

std::uint32_t parse_segment_number(std::string_view digits) {
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    // value is at most 4294967295 before this step, so value * 10 + 9 fits in 64 bits;
    // "4294967296" fails the check on its last digit.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Leading zeros keep value small, so this check never rejects them.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::string segment_prefix(std::string_view stem, std::string_view digits) {
  if (digits.empty()) return std::string(stem);
  while (stem.size() >= digits.size() && stem.substr(stem.size() - digits.size()) == digits) {
    stem.remove_suffix(digits.size());
  }
  return std::string(stem);
}

std::string segment_file_name(std::string_view prefix, std::uint32_t n) {
  std::string name(prefix);
  name += std::to_string(n);
  name += SEGMENT_SUFFIX;
  return name;
}

std::string next_segment_path(std::string_view path, const SegmentName& name, std::uint32_t n) {
  const std::string next_name = segment_file_name(segment_prefix(name.stem, name.digits), n);
  return replace_all(path, name.file_name, next_name);
}

std::string segment_folder(std::string_view path) {
  // Pieces: [0] before the first "/", [1] after it, [2] the folder.
  std::size_t start = 0;
  // For "/ipfs/abc/720p/x.kyxx" the slashes at 0 and 5 leave start at 6, and the next slash at 9
  // gives "abc"; "/ipfs" has no second slash and gives empty.
  for (int piece = 0; piece < 2; ++piece) {
    const auto slash = path.find('/', start);
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
  const auto end = path.find('/', start);
  return std::string(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace qorn::middleware
