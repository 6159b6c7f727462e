/*
 * Tests how dialog plug-in arguments are parsed into request structs, without showing any dialog.
 * File dialogs for open and save take their settings under an options key, and message boxes take
 * theirs at top level. Each test checks the fields filled in and the inputs refused, such as a
 * directory picker on save, wrong value types and an unknown message kind.
 */
#include "shell/plugins/dialog_request.hpp"

#include <gtest/gtest.h>

namespace qorn::shell {
namespace {

using nlohmann::json;

TEST(DialogRequest, StorageFolderPicker) {
  // The settings screen's call.
  auto r = parse_file_dialog(
      "open", {{"options", {{"directory", true}, {"multiple", false}, {"title", "Chọn thư mục lưu trữ IPFS mới"}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->directory);
  EXPECT_FALSE(r->multiple);
  EXPECT_FALSE(r->save);
  EXPECT_EQ(r->title, "Chọn thư mục lưu trữ IPFS mới");
  EXPECT_FALSE(r->default_path);
}

TEST(DialogRequest, FiltersDefaultsAndErrors) {
  auto open = parse_file_dialog("open", {{"options", {{"filters", {{{"name", "Video"}, {"extensions", {"mp4", "ts"}}}}},
                                                     {"defaultPath", "/tmp"}}}});
  ASSERT_TRUE(open.ok());
  ASSERT_EQ(open->filters.size(), 1u);
  EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"mp4", "ts"}));
  EXPECT_EQ(open->default_path, "/tmp");
  // Arguments with no options key are accepted, leaving every field at its default.
  EXPECT_TRUE(parse_file_dialog("open", json::object()).ok());
  EXPECT_TRUE(parse_file_dialog("save", {{"options", {{"title", "Lưu"}}}})->save);
  // A save dialog cannot pick a directory, so this combination is refused rather than ignored.
  EXPECT_FALSE(parse_file_dialog("save", {{"options", {{"directory", true}}}}).ok());
  EXPECT_FALSE(parse_file_dialog("open", {{"options", {{"directory", "yes"}}}}).ok());
  EXPECT_FALSE(parse_file_dialog("open", {{"options", {{"filters", "mp4"}}}}).ok());
  EXPECT_FALSE(parse_file_dialog("open", {{"options", {{"title", 3}}}}).ok());
}

TEST(DialogRequest, Message) {
  auto m = parse_message({{"message", "Đã lưu"}, {"title", "qorn-xa"}, {"kind", "warning"}, {"okLabel", "Đóng"}});
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->kind, MessageRequest::Kind::warning);
  EXPECT_EQ(m->ok_label, "Đóng");
  // message is required, and kind must be one of the known kinds, so fatal is refused.
  EXPECT_FALSE(parse_message(json::object()).ok());
  EXPECT_FALSE(parse_message({{"message", "x"}, {"kind", "fatal"}}).ok());
}

}  // namespace
}  // namespace qorn::shell
