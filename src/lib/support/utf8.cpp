#include "lib/support/utf8.hpp"

namespace qorn {
namespace {

struct Sequence {
  std::size_t length = 0;   // of the valid sequence; 0 when invalid
  std::size_t invalid = 0;  // bytes of the maximal invalid prefix
  bool incomplete = false;  // the text ends inside the sequence
};

// Reads the sequence at s[i]. An invalid prefix is measured the way
// WHATWG decoders and Rust's Utf8Error do, so one U+FFFD replaces it.
Sequence read_sequence(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, 0, false};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1, false};
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) return {0, k, true};
    const auto c = static_cast<unsigned char>(s[i + k]);
    const bool ok = k == 1 ? (c >= lo && c <= hi) : (c & 0xC0) == 0x80;
    if (!ok) return {0, k, false};
  }
  return {need, 0, false};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return !utf8_error(bytes); }

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence seq = read_sequence(bytes, i);
    if (seq.length == 0) {
      if (seq.incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      return "invalid utf-8 sequence of " + std::to_string(seq.invalid) + " bytes from index " + std::to_string(i);
    }
    i += seq.length;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence seq = read_sequence(bytes, i);
    if (seq.length == 0) {
      out += "\xEF\xBF\xBD";
      i += seq.invalid;
    } else {
      out.append(bytes.substr(i, seq.length));
      i += seq.length;
    }
  }
  return out;
}

}  // namespace qorn
