/*
 * Checks parsing of absolute URLs, the Host header value built from a parsed URL, and splitting a
 * request target into path and query.
 */
#include "middleware/url.hpp"

#include <gtest/gtest.h>

namespace qorn::middleware {
namespace {

struct HostCase {
  std::string_view url;
  std::optional<std::string> host;
};

TEST(Url, HostHeaderFollowsDefaultPorts) {
  const HostCase cases[] = {
      {"http://127.0.0.1:25680/ipfs/a", "127.0.0.1:25680"},
      {"https://ipfs.io/ipfs/a", "ipfs.io"},
      {"https://ipfs.io:443/ipfs/a", "ipfs.io"},
      {"http://ipfs.io:80/ipfs/a?x=1", "ipfs.io"},
      {"http://ipfs.io:443/ipfs/a", "ipfs.io:443"},
      {"http://[::1]:8080/a", "[::1]:8080"},
      {"http://user:pw@gw.example:81/p", "gw.example:81"},
  };
  // The port is left out only when it is the scheme's default, 80 for http and 443 for https, so
  // http on 443 keeps it. IPv6 brackets stay and the user info is dropped.
  for (const auto& c : cases) {
    const auto parsed = parse_absolute_url(c.url);
    ASSERT_TRUE(parsed.ok()) << c.url << ": " << parsed.error();
    EXPECT_EQ(host_header(*parsed), c.host) << c.url;
  }
}

TEST(Url, RejectsWhatIsNotAnAbsoluteUrl) {
  for (std::string_view bad : {"ipfs.io/ipfs/a", "/ipfs/a", "", "http://", "http://h:99999/",
                               "http://a b/", "not a url"}) {
    const auto parsed = parse_absolute_url(bad);
    EXPECT_FALSE(parsed.ok()) << bad;
    // Each rejection must come with a non-empty error text.
    if (!parsed.ok()) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
  // The view's length of 10 ends just after the NUL byte, so the URL holds an embedded NUL and
  // must be rejected.
  EXPECT_FALSE(parse_absolute_url(std::string_view("http://h/\0x", 10)).ok());
}

TEST(Url, SplitRequestTarget) {
  struct Case {
    std::string_view target, path, query;
  } cases[] = {
      {"/ipfs/a/1.kyxx?prefetch=true", "/ipfs/a/1.kyxx", "prefetch=true"},
      {"/ipfs/a", "/ipfs/a", ""},
      {"/ipfs/a?", "/ipfs/a", ""},
      {"/a?b?c", "/a", "b?c"},
      {"", "/", ""},
      {"?x", "/", "x"},
      {"http://127.0.0.1:7171/ipfs/a?q", "/ipfs/a", "q"},
      {"http://127.0.0.1:7171", "/", ""},
      {"/%2e%2e/x", "/%2e%2e/x", ""},
  };
  // The query starts after the first '?'. An empty path becomes /, an absolute-form target loses
  // its scheme and authority, and percent escapes are left undecoded.
  for (const auto& c : cases) {
    const RequestTarget t = split_request_target(c.target);
    EXPECT_EQ(t.path, c.path) << c.target;
    EXPECT_EQ(t.query, c.query) << c.target;
  }
}

}  // namespace
}  // namespace qorn::middleware
