/*
 * Each test starts a WebDriver with the private home's environment, opens a session on the program
 * and navigates to the index page before the test body runs. resolved and rejected wrap invoke,
 * turning a failed call or the wrong outcome into a failed expectation.
 */
#include "e2e/app_session.hpp"

namespace qorn::e2e {

void AppSessionTest::SetUp() {
  if (const std::string why = missing_display(); !why.empty()) GTEST_SKIP() << why;
  // The free port is picked before the driver binds it, so another program
  // may take it in between: a few fresh tries.
  Status ready = make_error("not started");
  // Each try builds a fresh WebDriver, so a new port is tried; after three failures the assertion
  // reports the last error.
  for (int attempt = 0; attempt < 3 && !ready.ok(); ++attempt) {
    driver_ = std::make_unique<WebDriver>(home_.env());
    ready = driver_->ready();
  }
  ASSERT_TRUE(ready.ok()) << ready.error();
  auto session = driver_->new_session(app_binary());
  ASSERT_TRUE(session.ok()) << session.error();
  session_ = std::move(session).value();
  const Status nav = session_->navigate(kIndexUrl);
  ASSERT_TRUE(nav.ok()) << nav.error() << "\n" << driver_->output();
}

void AppSessionTest::TearDown() {
  // The session is dropped before the driver it talks through.
  session_.reset();
  driver_.reset();
}

std::string AppSessionTest::resolved(const std::string& command, const OrderedJson& args) {
  auto out = session_->invoke(command, args);
  EXPECT_TRUE(out.ok()) << command << ": " << out.error();
  // When the call itself failed, the expectation above has already failed and an empty string is
  // returned.
  if (!out) return {};
  EXPECT_TRUE(out->resolved) << command << " rejected: " << out->error;
  return out->value_json;
}

std::string AppSessionTest::rejected(const std::string& command, const OrderedJson& args) {
  auto out = session_->invoke(command, args);
  EXPECT_TRUE(out.ok()) << command << ": " << out.error();
  if (!out) return {};
  EXPECT_FALSE(out->resolved) << command << " resolved with " << out->value_json;
  return out->error;
}

}  // namespace qorn::e2e
