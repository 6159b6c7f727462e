/*
 * Pins the text forms of the IpfsConfig record. serialize_config writes the three fields in a
 * fixed order with two-space indentation and no final line feed, and debug_form prints a struct
 * view with None or Some(...). parse_config accepts any key order and ignores unknown keys. It
 * refuses missing, duplicate or mistyped fields, non-objects and malformed JSON, and returns the
 * error as text.
 */
#include "ipfs_config/config_record.hpp"

#include <gtest/gtest.h>

namespace qorn::ipfs_config {
namespace {

TEST(ConfigRecord, WritesFieldsInOrderWithNullMigrationAndNoFinalLineFeed) {
  // last_migration is the only optional field, and nullopt is written as JSON null rather than
  // left out.
  const IpfsConfig fresh{"/opt/qorn/ipfs", std::nullopt, "1.0.0"};
  EXPECT_EQ(serialize_config(fresh),
            "{\n  \"ipfs_path\": \"/opt/qorn/ipfs\",\n  \"last_migration\": null,\n  \"version\": \"1.0.0\"\n}");
  // The raw string holds a backslash and quotes, which to_json must escape; dump() gives the
  // compact form, without the indentation serialize_config adds.
  const IpfsConfig moved{R"(D:\data "x")", "2024-05-01T10:00:00+07:00", "1.0.0"};
  EXPECT_EQ(to_json(moved).dump(),
            R"({"ipfs_path":"D:\\data \"x\"","last_migration":"2024-05-01T10:00:00+07:00","version":"1.0.0"})");
}

TEST(ConfigRecord, DebugFormNamesTheFields) {
  EXPECT_EQ(debug_form({R"(C:\a)", std::nullopt, "1.0.0"}),
            R"(IpfsConfig { ipfs_path: "C:\\a", last_migration: None, version: "1.0.0" })");
  EXPECT_EQ(debug_form({"/x", "2024-01-02T03:04:05+00:00", "1.0.0"}),
            R"(IpfsConfig { ipfs_path: "/x", last_migration: Some("2024-01-02T03:04:05+00:00"), version: "1.0.0" })");
}

TEST(ConfigRecord, ReadsLeniently) {
  // A missing or null last_migration both read as nullopt, keys may come in any order, and unknown
  // keys are skipped together with whatever they hold.
  struct Case {
    const char* text;
    IpfsConfig expected;
  } cases[] = {
      {R"({"ipfs_path":"/a","version":"1.0.0"})", {"/a", std::nullopt, "1.0.0"}},
      {R"({"ipfs_path":"/a","last_migration":null,"version":"1.0.0"})", {"/a", std::nullopt, "1.0.0"}},
      {R"({"version":"2","last_migration":"t","ipfs_path":"/b"})", {"/b", "t", "2"}},
      {R"({"ipfs_path":"/a","version":"1.0.0","extra":{"k":[1,2]},"other":5})", {"/a", std::nullopt, "1.0.0"}},
      // Nested objects of ignored keys are not the record's business.
      {R"({"ipfs_path":"/a","version":"1.0.0","extra":{"k":1,"k":2}})", {"/a", std::nullopt, "1.0.0"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_config(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(ConfigRecord, RefusesInvalidRecordsWithTheReadersMessage) {
  // Each case gives only a fragment matched with find, so the reader's full wording is not pinned.
  // Duplicates at the top level are refused, while duplicates inside an ignored key are accepted
  // above.
  struct Case {
    const char* text;
    const char* message;  // a fragment of the error
  } cases[] = {
      {R"({"ipfs_path":"/a"})", "missing field `version`"},
      {R"({"version":"1.0.0"})", "missing field `ipfs_path`"},
      {R"({"ipfs_path":"/a","version":"1.0.0","ipfs_path":"/b"})", "duplicate field `ipfs_path`"},
      {R"({"ipfs_path":"/a","version":"1.0.0","version":"1.0.0"})", "duplicate field `version`"},
      {R"({"ipfs_path":5,"version":"1.0.0"})", "invalid type for field `ipfs_path`: integer `5`, expected a string"},
      {R"({"ipfs_path":"/a","version":"1.0.0","last_migration":true})", "invalid type for field `last_migration`"},
      {R"(["/a",null,"1.0.0"])", "expected struct IpfsConfig"},
      {"{not json", "parse error"},
      {"", "parse error"},
      {R"({"ipfs_path":"/a","version":"1.0.0"} trailing)", "parse error"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_config(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_NE(parsed.error().find(c.message), std::string::npos) << c.text << " -> " << parsed.error();
  }
}

}  // namespace
}  // namespace qorn::ipfs_config
