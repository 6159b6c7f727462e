// The main window of the real program as the X server sees it.

#include <gtest/gtest.h>

#include "e2e/app_env.hpp"
#include "e2e/webdriver.hpp"
#include "e2e/child_process.hpp"
#include "e2e/x11_window.hpp"

namespace qorn::e2e {
namespace {

TEST(WindowOnDisplayTest, MappedWindowIsTitledAnd800By600) {
  if (const std::string why = missing_display(); !why.empty()) GTEST_SKIP() << why;
  AppHome home;
  auto display = X11Display::open();
  ASSERT_TRUE(display.ok()) << display.error();
  ChildProcess app({app_binary(), {}, home.env(), true});
  ASSERT_TRUE(app.started()) << app.start_error();
  auto window = (*display)->wait_for_window(app.pid(), "qorn-xa", kWaitLimit);
  ASSERT_TRUE(window.ok()) << window.error() << "\n" << app.status_text() << "\n" << app.stderr_text();
  EXPECT_EQ(window->width, 800);
  EXPECT_EQ(window->height, 600);
}

}  // namespace
}  // namespace qorn::e2e
