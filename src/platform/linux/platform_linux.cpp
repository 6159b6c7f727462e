/*
 * Linux answers for the platform layer's folder, executable, disk-space and drive queries. Home is
 * the base of most answers: data, cache, documents and downloads each first try an XDG variable or
 * a user-dirs.dirs entry, then fall back to a fixed folder under home_dir, whose error passes up
 * unchanged. app_dirs joins the data and cache bases with the identifier. Only absolute settings
 * are accepted, so a relative one counts as unset.
 */
#include "platform/platform.hpp"

#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace qorn::platform {
namespace {

// An environment variable that is set to an absolute path, as XDG requires.
std::optional<fs::path> env_dir(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0' || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

// `xdg-user-dir` reads ~/.config/user-dirs.dirs; its answer is $HOME when the
// folder is not configured, which we treat as "not configured".
std::optional<fs::path> xdg_user_dir(const char* kind, const fs::path& home) {
  // user-dirs.dirs is read from XDG_CONFIG_HOME when that is absolute, otherwise from ~/.config.
  const fs::path config = env_dir("XDG_CONFIG_HOME").value_or(home / ".config");
  std::FILE* f = std::fopen((config / "user-dirs.dirs").c_str(), "r");
  if (f == nullptr) return std::nullopt;
  const std::string key = std::string("XDG_") + kind + "_DIR=";
  std::optional<fs::path> found;
  std::array<char, 4096> line{};
  // Every matching line is examined, and found is overwritten each time, so the last valid entry
  // wins.
  while (std::fgets(line.data(), line.size(), f) != nullptr) {
    std::string s(line.data());
    if (s.rfind(key, 0) != 0) continue;
    s = s.substr(key.size());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    // Only a leading $HOME is expanded: "$HOME/Docs" with home /home/u gives /home/u/Docs.
    if (s.rfind("$HOME", 0) == 0) s = home.native() + s.substr(5);
    // A value that is not absolute after expansion, or that equals home itself, leaves found
    // untouched.
    if (!s.empty() && s.front() == '/' && fs::path(s) != home) found = fs::path(s);
  }
  std::fclose(f);
  return found;
}

}  // namespace

std::string_view platform_name() { return "linux"; }

std::string os_type_name() {
  utsname u{};
  // If uname fails, the fixed name "Linux" is returned.
  if (::uname(&u) != 0) return "Linux";
  return u.sysname;
}

Result<fs::path> executable_path() {
  std::error_code ec;
  // /proc/self/exe links to the running binary. On failure the filesystem's message becomes the
  // error.
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(ec.message());
  return p;
}

Result<fs::path> executable_dir() {
  auto exe = executable_path();
  if (!exe) return std::move(exe).take_error();
  if (!exe->has_parent_path()) return make_error("executable has no folder");
  return exe->parent_path();
}

Result<fs::path> home_dir() {
  // An absolute HOME wins. Otherwise the password-database entry for the real user id is used.
  if (auto h = env_dir("HOME")) return *h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return fs::path(pw->pw_dir);
  }
  return make_error("home folder not found");
}

Result<fs::path> roaming_app_data_dir() {
  if (auto d = env_dir("XDG_DATA_HOME")) return *d;
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  return *home / ".local" / "share";
}

Result<fs::path> cache_base_dir() {
  if (auto d = env_dir("XDG_CACHE_HOME")) return *d;
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  return *home / ".cache";
}

Result<fs::path> document_dir() {
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  // The fallback ~/Documents is returned whether or not that folder exists.
  return xdg_user_dir("DOCUMENTS", *home).value_or(*home / "Documents");
}

Result<fs::path> download_dir() {
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  return xdg_user_dir("DOWNLOAD", *home).value_or(*home / "Downloads");
}

Result<AppDirs> app_dirs(std::string_view identifier) {
  auto data = roaming_app_data_dir();
  if (!data) return std::move(data).take_error();
  auto cache = cache_base_dir();
  if (!cache) return std::move(cache).take_error();
  AppDirs d;
  // With data ~/.local/share and identifier com.qorn.ufz, this gives ~/.local/share/com.qorn.ufz.
  d.app_data = *data / identifier;
  // Linux has no roaming/local split: local data is the same folder.
  d.app_local_data = d.app_data;
  d.app_config = d.app_data;
  d.app_cache = *cache / identifier;
  // Logs sit inside the application's cache folder, for example ~/.cache/<identifier>/logs.
  d.app_log = d.app_cache / "logs";
  d.web_view_data = d.app_local_data / "EBWebView";
  return d;
}

Result<VolumeSpace> volume_space(const fs::path& path) {
  // statvfs needs an existing path; walk up to the nearest one that exists.
  fs::path probe = path.empty() ? fs::path(".") : path;
  std::error_code ec;
  // fs::exists with an error code reports false on failure, so an unreadable level is also walked
  // past.
  while (!fs::exists(probe, ec)) {
    // A relative path's last ancestor is the current folder.
    if (!probe.has_parent_path()) {
      // For example, a missing "new/sub" walks up to "new", which has no parent and is relative,
      // so "." is measured.
      if (probe.is_relative()) probe = ".";
      break;
    }
    // A root is its own parent, so this stops the walk there instead of looping.
    if (probe.parent_path() == probe) break;
    probe = probe.parent_path();
  }
  struct statvfs st {};
  if (::statvfs(probe.c_str(), &st) != 0) return make_error(std::system_category().message(errno));
  VolumeSpace v;
  // Both counts are in f_frsize units. Widening to 64 bits before multiplying keeps large volumes
  // in range. f_bfree includes blocks reserved for the superuser.
  v.free_bytes = static_cast<std::uint64_t>(st.f_bfree) * st.f_frsize;
  v.total_bytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
  return v;
}

std::vector<DriveRoot> default_old_install_drives() {
  std::vector<DriveRoot> drives;
  for (char letter = 'C'; letter <= 'G'; ++letter) {
    // 'C' - 'A' + 'a' gives the lowercase letter, so the five entries run from C at /mnt/c to G at
    // /mnt/g.
    drives.push_back({letter, fs::path("/mnt") / std::string(1, static_cast<char>(letter - 'A' + 'a'))});
  }
  return drives;
}

}  // namespace qorn::platform
