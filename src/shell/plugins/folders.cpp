/*
 * Maps the page's base-directory names or numbers onto BaseDirectory, and turns BaseDirectory and
 * PathVariable values into folders through the PathResolver. resolve_call_path brings these
 * together. It checks the text, joins it onto the base folder when one is given, requires an
 * absolute result, normalises it lexically and strips trailing separators. Four base directories
 * are recognised but refused. Temp comes from the system's temporary folder rather than from the
 * resolver.
 */
#include "shell/plugins/folders.hpp"

#include <array>
#include <string_view>
#include <system_error>
#include <utility>

namespace qorn::shell {
namespace {

// One table supplies both the accepted names and the accepted numbers. A name must match exactly,
// case included, and a number must equal an enumerator's value: 14 gives app_data, and 8 matches
// nothing.
constexpr std::array<std::pair<std::string_view, BaseDirectory>, 14> kNames{{
    {"Cache", BaseDirectory::cache},
    {"Config", BaseDirectory::config},
    {"Data", BaseDirectory::data},
    {"LocalData", BaseDirectory::local_data},
    {"Document", BaseDirectory::document},
    {"Download", BaseDirectory::download},
    {"Resource", BaseDirectory::resource},
    {"Temp", BaseDirectory::temp},
    {"AppConfig", BaseDirectory::app_config},
    {"AppData", BaseDirectory::app_data},
    {"AppLocalData", BaseDirectory::app_local_data},
    {"AppCache", BaseDirectory::app_cache},
    {"AppLog", BaseDirectory::app_log},
    {"Home", BaseDirectory::home},
}};

Status not_offered(std::string_view name) {
  return make_error("base directory " + std::string(name) + " is not available in this build");
}

}  // namespace

Result<BaseDirectory> parse_base_directory(const nlohmann::json& value) {
  if (value.is_string()) {
    const auto name = value.get<std::string>();
    // A linear search over the table; the first match is returned.
    for (const auto& [text, dir] : kNames) {
      if (text == name) return dir;
    }
  } else if (value.is_number_integer()) {
    // Only JSON integers are tried; 14.0 is a float and falls through to the error.
    const auto n = value.get<long long>();
    for (const auto& [text, dir] : kNames) {
      if (static_cast<long long>(dir) == n) return dir;
    }
  }
  // The value is shown as JSON text, so a bad name appears in quotes and a bad number appears
  // bare.
  return make_error("unknown base directory " + value.dump());
}

Result<std::filesystem::path> base_directory_path(const PathResolver& folders, BaseDirectory dir) {
  switch (dir) {
    // The per-user base folders without the identifier lie outside every
    // scope the page holds, and the shell does not resolve them.
    case BaseDirectory::cache: return not_offered("Cache").take_error();
    case BaseDirectory::config: return not_offered("Config").take_error();
    case BaseDirectory::data: return not_offered("Data").take_error();
    case BaseDirectory::local_data: return not_offered("LocalData").take_error();
    case BaseDirectory::document: return folders.document_dir();
    case BaseDirectory::download: return folders.download_dir();
    case BaseDirectory::resource: return folders.resource_dir();
    case BaseDirectory::temp: {
      std::error_code ec;
      auto t = std::filesystem::temp_directory_path(ec);
      // The error code is checked, so a missing temporary folder becomes an error result rather
      // than an exception.
      if (ec) return make_error("temporary folder not found: " + ec.message());
      return t;
    }
    case BaseDirectory::app_config: return folders.app_config_dir();
    case BaseDirectory::app_data: return folders.app_data_dir();
    case BaseDirectory::app_local_data: return folders.app_local_data_dir();
    case BaseDirectory::app_cache: return folders.app_cache_dir();
    case BaseDirectory::app_log: return folders.app_log_dir();
    case BaseDirectory::home: return folders.home_dir();
  }
  // Reached only for a value outside the listed enumerators, such as an integer cast to the enum.
  return make_error("unknown base directory");
}

Result<std::filesystem::path> variable_path(const PathResolver& folders, PathVariable variable) {
  switch (variable) {
    case PathVariable::app_data: return folders.app_data_dir();
    case PathVariable::app_local_data: return folders.app_local_data_dir();
    case PathVariable::app_config: return folders.app_config_dir();
    case PathVariable::app_cache: return folders.app_cache_dir();
    case PathVariable::app_log: return folders.app_log_dir();
    case PathVariable::document: return folders.document_dir();
    case PathVariable::download: return folders.download_dir();
    case PathVariable::home: return folders.home_dir();
    case PathVariable::resource: return folders.resource_dir();
  }
  // Reached only for a PathVariable value that none of the cases above covers.
  return make_error("unknown path variable");
}

Result<std::filesystem::path> resolve_call_path(const PathResolver& folders, const std::string& path,
                                                const nlohmann::json& base) {
  // Checked before anything else, so an empty path is refused even when a base is given.
  if (path.empty()) return make_error("path is empty");
  // A NUL would cut the path short at the system call, so the file touched
  // would not be the one the scope was checked for.
  if (path.find('\0') != std::string::npos) return make_error("path holds a NUL character");
  std::filesystem::path p(path);
  if (!base.is_null()) {
    auto dir = parse_base_directory(base);
    if (!dir) return std::move(dir).take_error();
    auto folder = base_directory_path(folders, *dir);
    if (!folder) return std::move(folder).take_error();
    // With base AppData at "/d/app", "notes/../a.txt" becomes "/d/app/notes/../a.txt" and then
    // normalises to "/d/app/a.txt". An absolute path replaces the folder when joined.
    p = *folder / p;
  }
  // Also refuses a joined path whose base folder is itself relative.
  if (!p.is_absolute()) return make_error("path must be absolute or given with a baseDir: " + path);
  // Purely textual: ".." removes the previous component without looking at symbolic links on disk.
  p = p.lexically_normal();
  // "/a/b/" normalises to "/a/b/"; the scope and the messages want "/a/b".
  auto text = p.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return std::filesystem::path(text);
}

}  // namespace qorn::shell
