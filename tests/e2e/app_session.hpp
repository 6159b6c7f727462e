#pragma once
// A gtest fixture: a private home, a WebKitWebDriver, and a session whose
// browser is qorn-xa showing qorn://localhost/index.html.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e/app_env.hpp"
#include "e2e/webdriver.hpp"

namespace qorn::e2e {

inline constexpr const char* kIndexUrl = "qorn://localhost/index.html";

class AppSessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Calls a command and expects it to resolve; returns the value's JSON text.
  std::string resolved(const std::string& command, const OrderedJson& args = OrderedJson::object());
  // Calls a command and expects it to reject; returns the error text.
  std::string rejected(const std::string& command, const OrderedJson& args = OrderedJson::object());

  AppHome home_;
  std::unique_ptr<WebDriver> driver_;
  std::unique_ptr<WebDriverSession> session_;
};

}  // namespace qorn::e2e
