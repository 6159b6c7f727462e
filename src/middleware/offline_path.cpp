#include "middleware/offline_path.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "middleware/ascii_text.hpp"

namespace qorn::middleware {
namespace {

// The entries the node keeps in its repository folder; none of them is
// content the page may read.
constexpr std::array<std::string_view, 8> NODE_PRIVATE_ENTRIES = {
    "config", "keystore", "datastore", "blocks", "repo.lock", "api", "datastore_spec", "version"};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Calls `f` with each "/"-separated component, empty ones included.
template <class F>
void for_each_component(std::string_view path, F&& f) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (!f(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
      return;
    if (slash == std::string_view::npos) return;
    start = slash + 1;
  }
}

// "..", and also "...", ". ." and the like: Windows strips trailing dots and
// spaces, so any dots-only name with two dots or more may climb a level there.
bool climbs_up(std::string_view component) {
  const auto dots = std::count(component.begin(), component.end(), '.');
  return dots >= 2 && std::all_of(component.begin(), component.end(), [](char c) { return c == '.' || c == ' '; });
}

bool contains_encoded_dot(std::string_view path) {
  for (std::size_t i = 0; i + 2 < path.size(); ++i)
    if (path[i] == '%' && path[i + 1] == '2' && ascii_lower(path[i + 2]) == 'e') return true;
  return false;
}

// The name as Windows would open it: trailing dots and spaces dropped,
// letters folded to lower case.
std::string normalized_name(std::string_view component) {
  while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.remove_suffix(1);
  return ascii_lower(component);
}

}  // namespace

std::string clean_offline_path(std::string_view request_path) {
  while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
  constexpr std::string_view ipfs_prefix = "ipfs/";
  if (request_path.substr(0, ipfs_prefix.size()) == ipfs_prefix) request_path.remove_prefix(ipfs_prefix.size());
  return std::string(request_path);
}

bool is_refused_offline_path(std::string_view cleaned) {
  if (cleaned.size() > MAX_OFFLINE_PATH_BYTES) return true;
  if (cleaned.find('\\') != std::string_view::npos) return true;
  if (cleaned.find('\0') != std::string_view::npos) return true;
  if (contains_encoded_dot(cleaned)) return true;
  if (!cleaned.empty() && cleaned.front() == '/') return true;
  if (cleaned.size() >= 2 && is_ascii_letter(cleaned[0]) && cleaned[1] == ':') return true;
  bool climbs = false;
  for_each_component(cleaned, [&](std::string_view c) {
    climbs = climbs_up(c);
    return !climbs;
  });
  return climbs;
}

bool names_node_private_entry(std::string_view cleaned) {
  // The first component that names something: "", "." and their Windows
  // spellings (". ") stay in the same folder and are skipped.
  std::string first;
  for_each_component(cleaned, [&](std::string_view c) {
    first = normalized_name(c);
    return first.empty();
  });
  return std::find(NODE_PRIVATE_ENTRIES.begin(), NODE_PRIVATE_ENTRIES.end(), first) != NODE_PRIVATE_ENTRIES.end();
}

std::vector<std::filesystem::path> offline_candidates(const std::filesystem::path& base,
                                                      std::string_view cleaned) {
  if (is_refused_offline_path(cleaned)) return {};
  const std::filesystem::path relative{std::string(cleaned)};
  const std::filesystem::path android_files =
      fmt::format("/storage/emulated/0/Android/data/{}/files", OFFLINE_APP_IDENTIFIER);
  std::vector<std::filesystem::path> out;
  out.push_back(base / "videos" / relative);
  if (!names_node_private_entry(cleaned)) out.push_back(base / "ipfs" / relative);
  out.push_back(android_files / relative);
  out.push_back(android_files / "Documents" / "qorn" / "videos" / relative);
  return out;
}

}  // namespace qorn::middleware
