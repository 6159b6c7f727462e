/*
 * Checks json_arg and optional_json_arg, which take one named argument of a given C++ type from a
 * command's JSON arguments. Every failure message begins with the key and the command, then says
 * whether the key was missing, what kind of value arrived in place of the expected type, or which
 * value is out of range. optional_json_arg treats a missing key and null alike.
 */
#include <gtest/gtest.h>

#include "shell/command_arg.hpp"

namespace {

using nlohmann::json;
using qorn::shell::json_arg;
using qorn::shell::optional_json_arg;

TEST(CommandArgTest, MissingKeyNamesTheCommandAndTheKey) {
  const json args = {{"hash", "Qm1"}};
  auto r = json_arg<std::string>(args, "pin_ipfs", "ipfsPath");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `ipfsPath` for command `pin_ipfs`: command pin_ipfs missing required key ipfsPath");
  // Arguments that are no object at all miss every key.
  auto none = json_arg<std::string>(json(nullptr), "set_storage_path", "path");
  EXPECT_EQ(none.error(),
            "invalid args `path` for command `set_storage_path`: command set_storage_path missing required key path");
  auto list = json_arg<std::string>(json::array({"x"}), "set_storage_path", "path");
  // An array has no keys either, so asking it for a key fails in the same way.
  EXPECT_FALSE(list.ok());
}

TEST(CommandArgTest, WrongTypesAreDescribedByWhatCame) {
  struct Case {
    json value;
    std::string expected_reason;
  };
  // Integers and floats are quoted with their value, and 2.0 keeps its decimal point. Null, arrays
  // and objects are named by kind alone.
  const Case text_cases[] = {
      {5, "invalid type: integer `5`, expected a string"},
      {-3, "invalid type: integer `-3`, expected a string"},
      {1.5, "invalid type: floating point `1.5`, expected a string"},
      {2.0, "invalid type: floating point `2.0`, expected a string"},
      {true, "invalid type: boolean `true`, expected a string"},
      {nullptr, "invalid type: null, expected a string"},
      {json::array({1}), "invalid type: sequence, expected a string"},
      {json::object({{"a", 1}}), "invalid type: map, expected a string"},
  };
  for (const auto& c : text_cases) {
    auto r = json_arg<std::string>(json{{"path", c.value}}, "set_storage_path", "path");
    ASSERT_FALSE(r.ok()) << c.value.dump();
    EXPECT_EQ(r.error(), "invalid args `path` for command `set_storage_path`: " + c.expected_reason);
  }
  auto b = json_arg<bool>(json{{"deleteOld", "yes"}}, "migrate_ipfs_path", "deleteOld");
  EXPECT_EQ(
      b.error(),
      "invalid args `deleteOld` for command `migrate_ipfs_path`: invalid type: string \"yes\", expected a boolean");
  // A string value is shown in double quotes, with its inner quotes and newline escaped.
  auto quoted = json_arg<bool>(json{{"k", "say \"hi\"\n"}}, "c", "k");
  EXPECT_EQ(quoted.error(),
            "invalid args `k` for command `c`: invalid type: string \"say \\\"hi\\\"\\n\", expected a boolean");
}

TEST(CommandArgTest, ValuesOfTheRightTypeComeThrough) {
  const json args = {{"s", "Xin chào"}, {"b", false},         {"n", 42},          {"neg", -7},
                     {"f", 2.5},        {"list", {"a", "b"}}, {"any", {{"x", 1}}}};
  EXPECT_EQ(*json_arg<std::string>(args, "c", "s"), "Xin chào");
  EXPECT_EQ(*json_arg<bool>(args, "c", "b"), false);
  EXPECT_EQ(*json_arg<std::uint64_t>(args, "c", "n"), 42u);
  EXPECT_EQ(*json_arg<std::int32_t>(args, "c", "neg"), -7);
  EXPECT_DOUBLE_EQ(*json_arg<double>(args, "c", "f"), 2.5);
  // An integer is accepted where a double is asked for, giving 42.0.
  EXPECT_DOUBLE_EQ(*json_arg<double>(args, "c", "n"), 42.0);
  EXPECT_EQ(*json_arg<std::vector<std::string>>(args, "c", "list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*json_arg<json>(args, "c", "any"), (json{{"x", 1}}));
}

TEST(CommandArgTest, NumbersOutOfRangeAreInvalidValues) {
  // An integer that does not fit the target type is an invalid value, not a wrong type. The type
  // is named in short form: -1 fails for u64, and 300 is above the u8 limit of 255.
  EXPECT_EQ(json_arg<std::uint64_t>(json{{"n", -1}}, "c", "n").error(),
            "invalid args `n` for command `c`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(json_arg<std::uint8_t>(json{{"n", 300}}, "c", "n").error(),
            "invalid args `n` for command `c`: invalid value: integer `300`, expected u8");
  // A float offered for an integer type is a type error, even though the number itself is within
  // range.
  EXPECT_EQ(json_arg<std::int32_t>(json{{"n", 1.5}}, "c", "n").error(),
            "invalid args `n` for command `c`: invalid type: floating point `1.5`, expected i32");
  // A list fails at its first element of the wrong type, with that element's message.
  EXPECT_EQ(json_arg<std::vector<std::string>>(json{{"l", {"a", 1}}}, "c", "l").error(),
            "invalid args `l` for command `c`: invalid type: integer `1`, expected a string");
}

TEST(CommandArgTest, OptionalArgumentsTreatAbsentAndNullAlike) {
  // An absent key and a null value both yield an ok result holding nullopt, and a present value
  // comes through as itself.
  EXPECT_EQ(*optional_json_arg<bool>(json::object(), "migrate_ipfs_path", "deleteOld"), std::nullopt);
  EXPECT_EQ(*optional_json_arg<bool>(json{{"deleteOld", nullptr}}, "migrate_ipfs_path", "deleteOld"), std::nullopt);
  EXPECT_EQ(*optional_json_arg<bool>(json{{"deleteOld", false}}, "migrate_ipfs_path", "deleteOld"), false);
  // A present value of the wrong type is still an error, not an absent value.
  auto wrong = optional_json_arg<bool>(json{{"deleteOld", 1}}, "migrate_ipfs_path", "deleteOld");
  EXPECT_EQ(wrong.error(),
            "invalid args `deleteOld` for command `migrate_ipfs_path`: invalid type: integer `1`, expected a boolean");
  // A required optional<T> takes null but not a missing key.
  EXPECT_EQ(*json_arg<std::optional<std::string>>(json{{"k", nullptr}}, "c", "k"), std::nullopt);
  EXPECT_FALSE(json_arg<std::optional<std::string>>(json::object(), "c", "k").ok());
}

}  // namespace
