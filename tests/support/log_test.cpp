/*
 * Tests the logging setup: set_filter takes a default level plus target=level rules, and a
 * LogCapture records what gets through.
 */
#include "lib/support/log.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace qorn {
namespace {

TEST(Log, DefaultFilterWritesInfoButNotDebug) {
  testing::LogCapture capture;
  log::set_filter("info");
  log::get(log::lib)->debug("hidden");
  log::get(log::lib)->info("shown");
  log::get(log::middleware)->warn("warned");
  // Targets nest, so qorn_lib::middleware sits under qorn_lib. The default info level lets info
  // and warn through and drops debug.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"info qorn_lib: shown", "warning qorn_lib::middleware: warned"}));
}

TEST(Log, TargetRulesPickTheMostSpecificPrefix) {
  testing::LogCapture capture;
  // The most specific prefix wins, so middleware logs debug while other targets fall back to warn,
  // which drops the lib info message.
  log::set_filter("qorn_lib::middleware=debug,warn");
  log::get(log::middleware)->debug("mw debug");
  log::get(log::lib)->info("lib info");
  log::get(log::ipfs)->warn("ipfs warn");
  log::set_filter("qorn_lib=error,info");
  log::get(log::ipfs_config)->warn("config warn");  // covered by qorn_lib=error
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"debug qorn_lib::middleware: mw debug", "warning qorn_lib::ipfs: ipfs warn"}));
  // Resets the filter to info so later tests start from the default.
  log::set_filter("info");
}

TEST(Log, InstallingTwiceFails) {
  // Only the first install succeeds.
  EXPECT_TRUE(log::install_from_env());
  EXPECT_FALSE(log::install_from_env());
}

}  // namespace
}  // namespace qorn
