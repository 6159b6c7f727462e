/*
 * Checks that status_text renders a code followed by its standard reason phrase, or by <unknown
 * status code> when the code has none, including unassigned codes inside known ranges and 0.
 */
#include "middleware/status_text.hpp"

#include <gtest/gtest.h>

namespace qorn::middleware {
namespace {

TEST(StatusText, StandardPhraseOrUnknown) {
  const std::pair<unsigned, std::string_view> cases[] = {
      {200, "200 OK"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      {299, "299 <unknown status code>"},
      {444, "444 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text) << code;
}

}  // namespace
}  // namespace qorn::middleware
