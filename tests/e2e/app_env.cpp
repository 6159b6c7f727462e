/*
 * Locates the program under test, checks for an X display, and builds a throwaway home whose
 * folders exist before the program starts. env() points HOME and the XDG folders there and sets
 * logging to info with styling off.
 */
#include "e2e/app_env.hpp"

#include <cstdlib>

namespace qorn::e2e {

std::filesystem::path app_binary() { return QORN_XA_BINARY; }

std::string missing_display() {
  const char* d = std::getenv("DISPLAY");
  if (d == nullptr || *d == '\0') return "needs an X display: run under xvfb-run";
  return {};
}

// home_ and data_home_ are built from dir_, which works because dir_ is declared first and so is
// initialized first.
AppHome::AppHome() : home_(dir_ / "home"), data_home_(dir_ / "home" / ".local" / "share") {
  std::filesystem::create_directories(data_home_);
  std::filesystem::create_directories(home_ / ".config");
  std::filesystem::create_directories(home_ / ".cache");
}

std::map<std::string, std::string> AppHome::env() const {
  return {
      {"HOME", home_.string()},
      {"XDG_DATA_HOME", data_home_.string()},
      {"XDG_CONFIG_HOME", (home_ / ".config").string()},
      {"XDG_CACHE_HOME", (home_ / ".cache").string()},
      {"QORN_LOG", "info"},
      {"QORN_LOG_STYLE", "never"},
  };
}

}  // namespace qorn::e2e
