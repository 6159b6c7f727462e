/*
 * Works out a response's content type from a request path. content_type_for_path chains three
 * helpers, and any of them returning none sends the answer to OCTET_STREAM. First the last segment
 * is cut out of the path, with either slash as a separator. Then the text after its final dot is
 * taken. Finally that text is lower-cased and found by binary search in a sorted compile-time
 * table. No state is kept between calls.
 */
#include "middleware/content_type.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "lib/support/debug_form.hpp"
#include "middleware/ascii_text.hpp"

namespace qorn::middleware {
namespace {

// Both slashes count, so "dir\\clip.mp4" and "dir/clip.mp4" both end in the segment "clip.mp4".
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Our own table: the types the player and the page need, plus the common web
// and media types. Sorted by extension for the binary search; one type per
// extension. "kyxx" and "kyxk" are deliberately absent: segments and keys are
// opaque bytes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 70> MIME_TABLE{{
    {"3gp", "video/3gpp"},
    {"aac", "audio/aac"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"eot", "application/vnd.ms-fontobject"},
    {"epub", "application/epub+zip"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"ics", "text/calendar"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"m3u", "audio/x-mpegurl"},
    {"m3u8", "audio/x-mpegurl"},
    {"m4a", "audio/mp4"},
    {"m4s", "video/iso.segment"},
    {"m4v", "video/mp4"},
    {"map", "application/json"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpd", "application/dash+xml"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/opus"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ts", "video/mp2t"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"vtt", "text/vtt"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xhtml", "application/xhtml+xml"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "text/xml"},
    {"yaml", "application/yaml"},
    {"zip", "application/zip"},
}};

// Pairs compare by extension first, so an entry added out of alphabetical order stops the build. A
// repeated extension would still compile, and lower_bound would then return the first of its
// entries.
static_assert(std::is_sorted(MIME_TABLE.begin(), MIME_TABLE.end()),
              "the MIME table must stay sorted for the binary search");

// Extensions longer than this are in no table; it also bounds the lower-case copy.
constexpr std::size_t MAX_EXTENSION = 16;

}  // namespace

// Trailing separators are stripped first, so "/a/b/" and "/a/b" both give "b".
std::optional<std::string_view> last_path_segment(std::string_view path) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  // Scanning backwards finds the last separator. rend() minus that iterator is the separator's
  // index plus one: for "/a/b.png" that is 3, giving "b.png". With no separator the distance is 0
  // and the whole path is the segment.
  const auto cut = std::find_if(path.rbegin(), path.rend(), is_separator);
  const std::string_view segment = path.substr(static_cast<std::size_t>(path.rend() - cut));
  // An empty result comes from an empty path or one made only of separators.
  if (segment.empty() || segment == "..") return std::nullopt;
  return segment;
}

std::optional<std::string_view> file_extension(std::string_view file_name) {
  // Needed explicitly: rfind would find the dot at index 1 and return an empty extension.
  if (file_name == "..") return std::nullopt;
  const auto dot = file_name.rfind('.');
  // Index 0 rejects names like ".hidden". "a.tar.gz" gives "gz", and "name." gives an empty
  // extension that the table lookup refuses.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

std::optional<std::string_view> mime_type_for_extension(std::string_view extension) {
  // The 16-character bound keeps the lower-case copy small; no table key is that long.
  if (extension.empty() || extension.size() > MAX_EXTENSION) return std::nullopt;
  // Lower-casing lets "PNG" and "Png" both match the key "png".
  const std::string lower = ascii_lower(extension);
  // lower_bound finds the first entry whose extension is not less than the key, comparing the
  // table's extension against the plain key.
  const auto it = std::lower_bound(MIME_TABLE.begin(), MIME_TABLE.end(), std::string_view(lower),
                                   [](const auto& entry, std::string_view key) { return entry.first < key; });
  // The landing point must match exactly: "jp" lands on "jpeg", differs, and so gives none.
  if (it == MIME_TABLE.end() || it->first != lower) return std::nullopt;
  return it->second;
}

// "/media/Clip.MP4" gives segment "Clip.MP4", extension "MP4", key "mp4" and so "video/mp4".
// "/media/.." gives OCTET_STREAM.
std::string content_type_for_path(std::string_view path) {
  const auto segment = last_path_segment(path);
  if (!segment) return std::string(OCTET_STREAM);
  const auto extension = file_extension(*segment);
  // An extension that is not valid UTF-8 is never looked up.
  if (!extension || !is_valid_utf8(*extension)) return std::string(OCTET_STREAM);
  const auto type = mime_type_for_extension(*extension);
  return std::string(type ? *type : OCTET_STREAM);
}

}  // namespace qorn::middleware
