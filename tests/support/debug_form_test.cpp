/*
 * Checks the debug text forms and the JSON output helpers. debug_text quotes and escapes one
 * string, debug_list and debug_optional wrap several or optional strings, the UTF-8 helpers
 * validate text and replace bad sequences, and dump_compact and dump_pretty format JSON.
 */
#include "lib/support/debug_form.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/support/json_output.hpp"

namespace qorn {
namespace {

TEST(DebugForm, QuotesAndEscapesTexts) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {R"(C:\Users\a)", R"("C:\\Users\\a")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\nb\tc\r", R"("a\nb\tc\r")"},
      {std::string("x\x01y", 3), R"("x\u{1}y")"},
      {"", "\"\""},
      {"h\xC3\xA9", "\"h\xC3\xA9\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_text(c.in), c.out) << c.in;
}

TEST(DebugForm, Lists) {
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"http://a", "b\"c"}), R"(["http://a", "b\"c"])");
  EXPECT_EQ(debug_optional(std::nullopt), "None");
  EXPECT_EQ(debug_optional(std::string("/x")), R"(Some("/x"))");
}

TEST(Utf8, LossyConversionReplacesEachBadSequence) {
  EXPECT_TRUE(is_valid_utf8("ok \xE2\x9C\x85"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate encoded in UTF-8
  // A sequence cut off at the end becomes one replacement character, while each stray byte in
  // \xFF\xFE becomes one of its own.
  EXPECT_EQ(utf8_lossy("a\xE2\x9C"), "a\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(JsonOutput, FloatsSortedKeysAndIndentation) {
  nlohmann::json j = {{"b", 50.0}, {"a", {{"z", nullptr}}}, {"c", std::nan("")}, {"d", 0.1}, {"e", nlohmann::json::object()}};
  // Keys are sorted, whole floats keep .0, and NaN is written as null.
  EXPECT_EQ(dump_compact(j), R"({"a":{"z":null},"b":50.0,"c":null,"d":0.1,"e":{}})");
  nlohmann::ordered_json o = {{"z", 1}, {"a", nlohmann::ordered_json::array()}};
  // ordered_json keeps insertion order; pretty output indents by two spaces and prints an empty
  // array as [].
  EXPECT_EQ(dump_pretty(o), "{\n  \"z\": 1,\n  \"a\": []\n}");
}

}  // namespace
}  // namespace qorn
