/*
 * Skips without a display; otherwise opens the X display, starts the program in the private home
 * with its output captured, and waits for its window, reporting the child's status and stderr if
 * it never appears.
 */
#include "e2e/app_window.hpp"

#include "e2e/webdriver.hpp"

namespace qorn::e2e {

void AppWindowTest::SetUp() {
  if (const std::string why = missing_display(); !why.empty()) GTEST_SKIP() << why;
  auto display = X11Display::open();
  ASSERT_TRUE(display.ok()) << display.error();
  display_ = std::move(display).value();
  app_ = std::make_unique<ChildProcess>(ChildOptions{app_binary(), {}, home_.env(), true});
  ASSERT_TRUE(app_->started()) << app_->start_error();
  auto window = display_->wait_for_window(app_->pid(), "qorn-xa", kWaitLimit);
  ASSERT_TRUE(window.ok()) << window.error() << "\n" << app_->status_text() << "\n" << app_->stderr_text();
  window_ = *window;
}

}  // namespace qorn::e2e
