#pragma once
// A small WebDriver client for the end-to-end tests: starts WebKitWebDriver
// on a free loopback port, opens a session that launches qorn-xa with
// automation on, and calls commands through the page bridge.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/child_process.hpp"
#include "lib/support/result.hpp"

namespace qorn::e2e {

using OrderedJson = nlohmann::ordered_json;

// Every wait of the end-to-end tests ends after this.
inline constexpr std::chrono::seconds kWaitLimit{20};

struct HttpReply {
  long status = 0;
  std::string body;
};

// One request to 127.0.0.1; the error is curl's text.
Result<HttpReply> http_request(const std::string& method, const std::string& url, const std::string& body,
                               std::chrono::milliseconds limit);

// What a page call ended with: the JSON text of the value, or the rejection.
struct InvokeOutcome {
  bool resolved = false;
  std::string value_json;  // JSON.stringify of the resolved value
  std::string error;       // the rejection's text
};

class WebDriverSession {
 public:
  WebDriverSession(std::string base_url, std::string id) : base_(std::move(base_url)), id_(std::move(id)) {}
  ~WebDriverSession();
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  Status navigate(const std::string& url);
  Status set_script_timeout(std::chrono::milliseconds limit);
  Result<OrderedJson> execute_async(const std::string& script, const OrderedJson& args);
  // window.__QORN__.invoke(command, args) in the page.
  Result<InvokeOutcome> invoke(const std::string& command, const OrderedJson& args = OrderedJson::object());
  struct Rect {
    int width = 0;
    int height = 0;
  };
  Result<Rect> window_rect();

 private:
  Result<OrderedJson> command(const std::string& method, const std::string& path, const OrderedJson& body);
  std::string base_;
  std::string id_;
};

class WebDriver {
 public:
  // `env` is given to the driver, and through it to the browser it launches.
  explicit WebDriver(std::map<std::string, std::string> env);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Waits until the driver answers its status request.
  Status ready();
  // A session whose browser is `binary` started with "--automation".
  Result<std::unique_ptr<WebDriverSession>> new_session(const std::filesystem::path& binary);
  // The driver's own output, for failure messages.
  std::string output() const;

 private:
  int port_ = -1;
  std::unique_ptr<ChildProcess> driver_;
};

}  // namespace qorn::e2e
