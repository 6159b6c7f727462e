// Closing the main window the way a desktop does: the window manager's
// WM_DELETE_WINDOW message. The close is held back, the shutdown line is
// printed and the process ends with exit code 0.

#include <gtest/gtest.h>

#include "e2e/app_env.hpp"
#include "e2e/child_process.hpp"
#include "e2e/webdriver.hpp"
#include "e2e/x11_window.hpp"

namespace qorn::e2e {
namespace {

TEST(CloseRequestTest, ClosePrintsTheShutdownLineAndExitsWithZero) {
  if (const std::string why = missing_display(); !why.empty()) GTEST_SKIP() << why;
  AppHome home;
  auto display = X11Display::open();
  ASSERT_TRUE(display.ok()) << display.error();
  ChildProcess app({app_binary(), {}, home.env(), true});
  ASSERT_TRUE(app.started()) << app.start_error();
  auto window = (*display)->wait_for_window(app.pid(), "qorn-xa", kWaitLimit);
  ASSERT_TRUE(window.ok()) << window.error() << "\n" << app.status_text() << "\n" << app.stderr_text();

  const Status sent = (*display)->send_delete_window(window->id);
  ASSERT_TRUE(sent.ok()) << sent.error();
  const auto code = app.wait_exit(kWaitLimit);
  ASSERT_TRUE(code.has_value()) << app.status_text() << "\nstdout:\n" << app.stdout_text() << "\nstderr:\n"
                                << app.stderr_text();
  EXPECT_EQ(*code, 0) << app.stderr_text();
  const std::string out = app.stdout_text();
  const std::string line = "Shutting down IPFS daemon (CloseRequested)...\n";
  EXPECT_NE(out.find(line), std::string::npos) << "stdout:\n" << out;
  EXPECT_EQ(out.find(line), out.rfind(line)) << "printed more than once:\n" << out;
  // The close was held back: the window was never destroyed on the way out.
  EXPECT_EQ(out.find("Shutting down IPFS daemon (Destroyed)..."), std::string::npos) << out;
}

}  // namespace
}  // namespace qorn::e2e
