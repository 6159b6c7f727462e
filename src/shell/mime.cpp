/*
 * Chooses a content type for an embedded file. The last path segment's extension is lowercased and
 * looked up in a fixed table. The file's first bytes are inspected only when there is no usable
 * extension or no table entry matches.
 */
#include "shell/mime.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace qorn::shell {
namespace {

// The array's declared size must cover every entry; any slots left over would hold empty
// extensions, which never match because the looked-up extension is never empty.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kByExtension{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"wasm", "application/wasm"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"m3u8", "application/x-mpegURL"},
    {"ts", "video/mp2t"},
    {"pdf", "application/pdf"},
}};

// Looks at no more than the first 64 bytes, lowercased, so the markup tests match any letter case;
// anything unrecognised falls back to application/octet-stream.
std::string_view sniff(std::string_view bytes) {
  std::string head(bytes.substr(0, 64));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto starts = [&](std::string_view p) { return head.rfind(p, 0) == 0; };
  if (starts("<!doctype html") || starts("<html")) return "text/html; charset=utf-8";
  if (starts("\x89png")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("gif8")) return "image/gif";
  // SVG and any document opening with an XML declaration both come out as image/svg+xml.
  if (starts("<svg") || starts("<?xml")) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

std::string mime_type_for(std::string_view path, std::string_view bytes) {
  const auto slash = path.rfind('/');
  // Only the final segment is examined, so a dot in a folder name, as in "v1.2/readme", gives no
  // extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A trailing dot, as in "file.", counts as no extension; "Logo.PNG" yields "png" and so
  // image/png.
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, type] : kByExtension) {
      if (e == ext) return std::string(type);
    }
  }
  return std::string(sniff(bytes));
}

}  // namespace qorn::shell
