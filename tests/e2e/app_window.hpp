#pragma once
// A gtest fixture: the real program started directly in a private home, and
// its main window as the X server shows it.

#include <memory>

#include <gtest/gtest.h>

#include "e2e/app_env.hpp"
#include "e2e/child_process.hpp"
#include "e2e/x11_window.hpp"

namespace qorn::e2e {

class AppWindowTest : public ::testing::Test {
 protected:
  // Skips without a display; fails unless the window "qorn-xa" is mapped
  // within the wait limit.
  void SetUp() override;

  AppHome home_;
  std::unique_ptr<X11Display> display_;
  std::unique_ptr<ChildProcess> app_;
  X11WindowInfo window_;
};

}  // namespace qorn::e2e
