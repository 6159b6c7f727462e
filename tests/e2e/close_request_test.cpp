// Closing the main window the way a desktop does: the window manager's
// WM_DELETE_WINDOW message. The close is held back, the shutdown line is
// printed and the process ends with exit code 0. Other window events start
// nothing.

#include <chrono>
#include <thread>

#include "e2e/app_window.hpp"
#include "e2e/webdriver.hpp"

namespace qorn::e2e {
namespace {

using CloseRequestTest = AppWindowTest;

TEST_F(CloseRequestTest, ClosePrintsTheShutdownLineAndExitsWithZero) {
  // Moving and resizing first: the handler must ignore both.
  display_->move_resize(window_.id, 40, 30, 640, 480);
  Result<X11WindowInfo> moved = make_error("not looked at");
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  for (int round = 0; round < 400 && std::chrono::steady_clock::now() < deadline; ++round) {
    moved = display_->wait_for_window(app_->pid(), "qorn-xa", kWaitLimit);
    if (moved.ok() && moved->width == 640 && moved->height == 480) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(moved.ok()) << moved.error();
  ASSERT_EQ(moved->width, 640) << "the resize did not reach the window";
  EXPECT_TRUE(app_->running()) << app_->status_text();
  EXPECT_EQ(app_->stdout_text().find("Shutting down"), std::string::npos) << app_->stdout_text();

  const Status sent = display_->send_delete_window(window_.id);
  ASSERT_TRUE(sent.ok()) << sent.error();
  const auto code = app_->wait_exit(kWaitLimit);
  ASSERT_TRUE(code.has_value()) << app_->status_text() << "\nstdout:\n" << app_->stdout_text() << "\nstderr:\n"
                                << app_->stderr_text();
  EXPECT_EQ(*code, 0) << app_->stderr_text();
  const std::string out = app_->stdout_text();
  const std::string line = "Shutting down IPFS daemon (CloseRequested)...\n";
  EXPECT_NE(out.find(line), std::string::npos) << "stdout:\n" << out;
  EXPECT_EQ(out.find(line), out.rfind(line)) << "printed more than once:\n" << out;
  // The close was held back: the window was never destroyed on the way out.
  EXPECT_EQ(out.find("Shutting down IPFS daemon (Destroyed)..."), std::string::npos) << out;
}

}  // namespace
}  // namespace qorn::e2e
