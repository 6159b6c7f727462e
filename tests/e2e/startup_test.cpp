// The start-up hook as the real program runs it: its first record names the
// platform and comes before anything the started tasks log, and the storage
// base directory is logged in debug form.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/app_env.hpp"
#include "e2e/child_process.hpp"
#include "e2e/webdriver.hpp"
#include "lib/support/debug_form.hpp"

namespace qorn::e2e {
namespace {

TEST(StartupTest, PlatformRecordComesFirstAndBaseDirIsInDebugForm) {
  if (const std::string why = missing_display(); !why.empty()) GTEST_SKIP() << why;
  AppHome home;
  ChildProcess app({app_binary(), {}, home.env(), true});
  ASSERT_TRUE(app.started()) << app.start_error();

  const std::string base_line = " qorn_lib: APP_DATA_DIR_PATH initialized: " + debug_path(home.app_data());
  const std::string benchmark_line = " qorn_lib: Periodic gateway benchmark: ";
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  std::string err;
  for (int round = 0; round < 1000 && std::chrono::steady_clock::now() < deadline && app.running(); ++round) {
    err = app.stderr_text();
    if (err.find(base_line) != std::string::npos && err.find(benchmark_line) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(app.running()) << app.status_text() << "\n" << err;

  const auto start = err.find(" qorn_lib: 🚀 App starting on platform: linux\n");
  ASSERT_NE(start, std::string::npos) << err;
  const auto base = err.find(base_line + "\n");
  ASSERT_NE(base, std::string::npos) << err;
  EXPECT_LT(start, base);
  const auto first_task_record = std::min(err.find(" qorn_lib::middleware: "), err.find(benchmark_line));
  ASSERT_NE(first_task_record, std::string::npos) << err;
  EXPECT_LT(start, first_task_record) << err;
  EXPECT_EQ(err.find(" qorn_lib: Failed to get app_data_dir"), std::string::npos) << err;
}

}  // namespace
}  // namespace qorn::e2e
