/*
 * Checks decode_zstd against frames made here with the zstd library. It covers frames with and
 * without a stated decoded size, several frames back to back, and empty input. It also covers
 * three failures, one of which is a size limit that must be named in the error text.
 */
#include "middleware/zstd_body.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zstd.h>

namespace qorn::middleware {
namespace {

using ::testing::HasSubstr;

std::string compress(std::string_view text) {
  // Compresses at level 1 into a buffer of the library's worst-case size. On failure the result is
  // empty.
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const size_t n = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1);
  out.resize(ZSTD_isError(n) ? 0 : n);
  return out;
}

// A frame that does not state its decoded size, as a streaming encoder writes.
std::string compress_streaming(std::string_view text) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  // Turning the content-size flag off leaves the decoded size out of the frame header.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  std::string out(ZSTD_compressBound(text.size()) + 64, '\0');
  ZSTD_inBuffer in{text.data(), text.size(), 0};
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  // ZSTD_e_end compresses all input and closes the frame in one call. The output is cut to the
  // bytes actually written.
  ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_end);
  ZSTD_freeCCtx(cctx);
  out.resize(o.pos);
  return out;
}

TEST(ZstdBody, DecodesFramesWithAndWithoutStatedSize) {
  const std::string big(3 * ZSTD_DStreamOutSize() + 17, 'x');  // more than one output chunk
  for (const std::string& text : {std::string("short text"), big}) {
    for (const std::string& encoded : {compress(text), compress_streaming(text)}) {
      // A limit of 1 << 30 is far above both texts, so only decoding is tested here.
      Result<std::string> decoded = decode_zstd(encoded, 1 << 30);
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, text);
    }
  }
}

TEST(ZstdBody, DecodesConcatenatedFrames) {
  Result<std::string> decoded = decode_zstd(compress("first ") + compress("second"), 1 << 20);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, "first second");
}

TEST(ZstdBody, EmptyInputIsEmpty) {
  Result<std::string> decoded = decode_zstd("", 10);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, "");
}

struct BadCase {
  std::string name;
  std::string encoded;
  std::size_t limit;
  std::string fragment;
};

class ZstdBodyBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(ZstdBodyBad, FailsWithAText) {
  const BadCase c = GetParam();
  Result<std::string> decoded = decode_zstd(c.encoded, c.limit);
  ASSERT_FALSE(decoded);
  // An empty fragment matches any text, so for those cases only the failure itself is checked.
  EXPECT_THAT(decoded.error(), HasSubstr(c.fragment));
}

// cut_short keeps only the first 8 bytes of a frame, and over_limit decodes to 100000 bytes
// against a limit of 1000. The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZstdBodyBad,
    ::testing::Values(BadCase{"not_zstd", "plain text, not a frame", 1 << 20, ""},
                      BadCase{"cut_short", compress_streaming(std::string(5000, 'a') + "tail").substr(0, 8), 1 << 20, ""},
                      BadCase{"over_limit", compress(std::string(100'000, 'b')), 1000, "larger than 1000 bytes"}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace qorn::middleware
