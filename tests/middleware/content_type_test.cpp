#include "middleware/content_type.hpp"

#include <gtest/gtest.h>

namespace qorn::middleware {
namespace {

struct TypeCase {
  std::string_view path;
  std::string_view type;
};

TEST(ContentType, ByPathExtension) {
  const TypeCase cases[] = {
      {"/ipfs/Q/playlist.m3u8", "audio/x-mpegurl"},
      {"/ipfs/Q/720p.m3u8", "audio/x-mpegurl"},  // the gateway step makes this x-mpegURL
      {"/ipfs/Q/720p/content12.kyxx", "application/octet-stream"},
      {"/ipfs/Q/key.kyxk", "application/octet-stream"},
      {"/ipfs/Q/poster.webp", "image/webp"},
      {"/ipfs/Q/data.json", "application/json"},
      {"/ipfs/Q/noextension", "application/octet-stream"},
      {"/", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"/ipfs/Q/.hidden", "application/octet-stream"},
      {"/ipfs/Q/..", "application/octet-stream"},
      {"/ipfs/Q/name.", "application/octet-stream"},
      {"/ipfs/Q/POSTER.WEBP", "image/webp"},
      {"/ipfs/Q/Index.Html", "text/html"},
      {"/ipfs/Q/app.js", "text/javascript"},
      {"/ipfs/Q/site.css", "text/css"},
      {"/ipfs/Q/a.png", "image/png"},
      {"/ipfs/Q/a.jpg", "image/jpeg"},
      {"/ipfs/Q/a.jpeg", "image/jpeg"},
      {"/ipfs/Q/a.svg", "image/svg+xml"},
      {"/ipfs/Q/a.mp4", "video/mp4"},
      {"/ipfs/Q/a.ts", "video/mp2t"},
      {"/ipfs/Q/a.txt", "text/plain"},
      {"/ipfs/Q/a.tar.gz", "application/gzip"},
      {"/ipfs/Q/poster.webp/", "image/webp"},    // a trailing separator is ignored
      {"/ipfs/Q/poster.webp//", "image/webp"},
      {"C:\\videos\\poster.webp", "image/webp"},  // backslash separates too
      {"/ipfs/dir.webp/file", "application/octet-stream"},
      {"/ipfs/Q/a.\xff\xfe", "application/octet-stream"},  // extension not UTF-8
      {"/ipfs/Q/a.unknownext", "application/octet-stream"},
      {"/ipfs/Q/a.kyxxx", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for_path(c.path), c.type) << c.path;
}

TEST(ContentType, LastPathSegment) {
  EXPECT_EQ(last_path_segment("/a/b/c.kyxx"), "c.kyxx");
  EXPECT_EQ(last_path_segment("c.kyxx"), "c.kyxx");
  EXPECT_EQ(last_path_segment("/a/b/"), "b");
  EXPECT_EQ(last_path_segment("a\\b\\c"), "c");
  EXPECT_EQ(last_path_segment("/a/b/.."), std::nullopt);
  EXPECT_EQ(last_path_segment("/"), std::nullopt);
  EXPECT_EQ(last_path_segment("///"), std::nullopt);
  EXPECT_EQ(last_path_segment(""), std::nullopt);
}

TEST(ContentType, FileExtension) {
  EXPECT_EQ(file_extension("a.b.c"), "c");
  EXPECT_EQ(file_extension("..x"), "x");
  EXPECT_EQ(file_extension(".a.b"), "b");
  EXPECT_EQ(file_extension(".bashrc"), std::nullopt);
  EXPECT_EQ(file_extension(".."), std::nullopt);
  EXPECT_EQ(file_extension("plain"), std::nullopt);
  EXPECT_EQ(file_extension("trailing."), "");
}

TEST(ContentType, TableIgnoresCaseAndHasNoPrivateTypes) {
  EXPECT_EQ(mime_type_for_extension("M3U8"), "audio/x-mpegurl");
  EXPECT_EQ(mime_type_for_extension("WebP"), "image/webp");
  EXPECT_EQ(mime_type_for_extension("json"), "application/json");
  EXPECT_EQ(mime_type_for_extension("kyxx"), std::nullopt);
  EXPECT_EQ(mime_type_for_extension("kyxk"), std::nullopt);
  EXPECT_EQ(mime_type_for_extension(""), std::nullopt);
  EXPECT_EQ(mime_type_for_extension(std::string(200, 'a')), std::nullopt);
}

}  // namespace
}  // namespace qorn::middleware
