/*
 * Pins down the header rules between client, gateway and cache. Forwarded request headers are
 * lower-cased and kept one per name with the last valid value. Host is replaced by the given one
 * and appended last, and body framing and invalid headers are dropped. Cached headers keep every
 * value, grouped under each name's first position, with invalid values stored empty. A miss
 * answers with each name's first value, dropped if invalid. A hit answers with the last stored
 * value. Neither answer carries framing headers.
 */
#include "middleware/header_rules.hpp"

#include <gtest/gtest.h>

namespace qorn::middleware {
namespace {

TEST(HeaderRules, RequestHeadersLastValueWinsAndHostReplaced) {
  const HeaderList incoming{
      {"Host", "127.0.0.1:7171"}, {"X-Tag", "first"}, {"Accept", "*/*"}, {"x-tag", "second"},
      {"Range", "bytes=0-9"},
  };
  const HeaderList sent = gateway_request_headers(incoming, std::string("ipfs.io"));
  // Host is removed from its place and appended with the given value. x-tag takes the position of
  // its first appearance but its last value.
  const HeaderList expected{{"x-tag", "second"}, {"accept", "*/*"}, {"range", "bytes=0-9"}, {"host", "ipfs.io"}};
  EXPECT_EQ(sent, expected);
}

TEST(HeaderRules, RequestHeadersSkipInvalidAndBodyFraming) {
  const HeaderList incoming{
      {"X-Bad", "caf\xc3\xa9"},       // byte outside 0x20-0x7E
      {"X-Ctl", "a\x01z"},
      {"X-Tab", "a\tb"},               // TAB is allowed
      {"Bad Name", "v"},
      {"", "v"},
      {"Content-Length", "5"},         // no body goes on
      {"Transfer-Encoding", "chunked"},
      {"X-Later", "ok"},
      {"X-Later", "caf\xc3\xa9"},      // an invalid later value does not replace a valid one
  };
  // With no host given, none is added.
  const HeaderList sent = gateway_request_headers(incoming, std::nullopt);
  const HeaderList expected{{"x-tab", "a\tb"}, {"x-later", "ok"}};
  EXPECT_EQ(sent, expected);
}

TEST(HeaderRules, CachedHeadersKeepEveryValueGroupedByName) {
  const HeaderList gateway{
      {"ETag", "\"a\""}, {"Set-Cookie", "a=1"}, {"Content-Type", "video/mp2t"}, {"set-cookie", "b=2"},
      {"X-Utf8", "caf\xc3\xa9"},
  };
  const HeaderList stored = cached_headers(gateway);
  // A value with bytes outside visible ASCII is stored as an empty value rather than dropped.
  const HeaderList expected{
      {"etag", "\"a\""}, {"set-cookie", "a=1"}, {"set-cookie", "b=2"}, {"content-type", "video/mp2t"},
      {"x-utf8", ""},
  };
  EXPECT_EQ(stored, expected);
}

TEST(HeaderRules, MissAnswerTakesFirstValidFirstValue) {
  const HeaderList gateway{
      {"X-Dup", "one"},   {"Cache-Control", "max-age=29030400"}, {"x-dup", "two"},
      {"X-Bad", "caf\xc3\xa9"}, {"x-bad", "fine"},  // only the first value counts, and it is invalid
      {"Content-Length", "10"}, {"Transfer-Encoding", "chunked"}, {"Connection", "close"},
  };
  const HeaderList answer = miss_answer_headers(gateway);
  // x-bad is dropped entirely because its first value is invalid, even though the later "fine" is
  // valid.
  const HeaderList expected{{"x-dup", "one"}, {"cache-control", "max-age=29030400"}};
  EXPECT_EQ(answer, expected);
}

TEST(HeaderRules, HitAnswerTakesLastStoredValue) {
  const HeaderList stored{{"x-dup", "one"}, {"x-dup", "two"}, {"etag", "e"}, {"content-length", "10"}};
  const HeaderList answer = hit_answer_headers(stored);
  const HeaderList expected{{"x-dup", "two"}, {"etag", "e"}};
  EXPECT_EQ(answer, expected);
}

TEST(HeaderRules, NameAndValueChecks) {
  EXPECT_TRUE(is_valid_header_name("X-Custom_1.~!#$%&'*+^`|"));
  EXPECT_FALSE(is_valid_header_name(""));
  EXPECT_FALSE(is_valid_header_name("a:b"));
  EXPECT_FALSE(is_valid_header_name("a\xc3\xa9"));
  EXPECT_TRUE(is_valid_header_value(""));
  EXPECT_TRUE(is_valid_header_value(" \t~"));
  EXPECT_FALSE(is_valid_header_value("\x7f"));
  EXPECT_FALSE(is_valid_header_value("a\r\nb"));
  // The length 3 keeps the embedded NUL in the string.
  EXPECT_FALSE(is_valid_header_value(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace qorn::middleware
