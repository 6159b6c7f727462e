/*
 * Talks HTTP to WebKitWebDriver through libcurl. http_request sends one request with a JSON
 * content type and collects the reply body. WebDriverSession builds each session command on it
 * under base_/session/id_, unwraps the reply's "value" member, and layers navigation, timeouts,
 * async scripts, page-bridge calls and window size on top. WebDriver starts the driver program as
 * a child process on a loopback port; ready polls /status until it gets a 200, and new_session
 * then asks for a session whose browser is the given binary. new_session does not wait for the
 * driver itself, so ready comes first.
 */
#include "e2e/webdriver.hpp"

#include <curl/curl.h>

#include <mutex>
#include <thread>

namespace qorn::e2e {
namespace {

// Started directly as the child's program; no search path is used.
constexpr const char* kDriverProgram = "/usr/bin/WebKitWebDriver";

// libcurl write callback: appends each chunk to the std::string given as CURLOPT_WRITEDATA.
// Returning the full size*count tells curl the chunk was taken; any other count makes curl abort
// the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// curl_global_init must run before any easy handle is used. call_once makes the first http_request
// do it, and later calls skip it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The WebDriver error object of a failed command, as one line.
std::string webdriver_error(const HttpReply& reply) {
  // Parsed without exceptions, so a malformed body becomes a discarded value and falls through to
  // the raw-body form. Example: a 404 whose value is {"error":"no such window","message":"m"}
  // gives "HTTP 404 no such window: m".
  const auto j = OrderedJson::parse(reply.body, nullptr, false);
  if (j.is_object() && j.contains("value") && j["value"].is_object()) {
    const auto& v = j["value"];
    return "HTTP " + std::to_string(reply.status) + " " + v.value("error", std::string()) + ": " +
           v.value("message", std::string());
  }
  return "HTTP " + std::to_string(reply.status) + ": " + reply.body;
}

}  // namespace

// One easy handle per call, freed before returning. A transport failure becomes the error; an HTTP
// error status still comes back as a reply for the caller to judge.
Result<HttpReply> http_request(const std::string& method, const std::string& url, const std::string& body,
                               std::chrono::milliseconds limit) {
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return make_error("curl_easy_init failed");
  HttpReply reply;
  // The JSON content type is sent on every request, including GET and DELETE with no body.
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // All targets are loopback, so proxies from the environment are bypassed for every host.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  // Only methods other than GET and DELETE send a body. libcurl does not copy POSTFIELDS, and
  // `body` outlives curl_easy_perform here.
  if (method != "GET" && method != "DELETE") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  const CURLcode rc = curl_easy_perform(curl);
  // The status is read even after a failure and stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return make_error(std::string(curl_easy_strerror(rc)) + " (" + method + " " + url + ")");
  return reply;
}

WebDriverSession::~WebDriverSession() {
  // Ends the browser; the driver is ended by its owner in any case.
  (void)http_request("DELETE", base_ + "/session/" + id_, "", std::chrono::seconds(10));
}

Result<OrderedJson> WebDriverSession::command(const std::string& method, const std::string& path,
                                              const OrderedJson& body) {
  // The request limit is kWaitLimit plus 5 s, so the driver's own script timeout of kWaitLimit can
  // answer before curl gives up.
  auto reply = http_request(method, base_ + "/session/" + id_ + path, body.dump(), kWaitLimit + std::chrono::seconds(5));
  if (!reply) return std::move(reply).take_error();
  // Any status other than 200 counts as a failed command.
  if (reply->status != 200) return make_error(webdriver_error(*reply));
  auto j = OrderedJson::parse(reply->body, nullptr, false);
  // WebDriver wraps every result in "value"; a reply without it is rejected.
  if (j.is_discarded() || !j.is_object() || !j.contains("value")) return make_error("malformed reply: " + reply->body);
  return j["value"];
}

Status WebDriverSession::navigate(const std::string& url) {
  auto r = command("POST", "/url", {{"url", url}});
  if (!r) return std::move(r).take_error();
  return {};
}

Status WebDriverSession::set_script_timeout(std::chrono::milliseconds limit) {
  auto r = command("POST", "/timeouts", {{"script", limit.count()}});
  if (!r) return std::move(r).take_error();
  return {};
}

Result<OrderedJson> WebDriverSession::execute_async(const std::string& script, const OrderedJson& args) {
  // WebDriver passes its completion callback as the last script argument, which the invoke script
  // reads as arguments[arguments.length - 1].
  return command("POST", "/execute/async", {{"script", script}, {"args", args}});
}

Result<InvokeOutcome> WebDriverSession::invoke(const std::string& name, const OrderedJson& args) {
  // The value travels as JSON text so that the test sees the key order the
  // page received.
  static const std::string script = R"js(
const done = arguments[arguments.length - 1];
if (!window.__QORN__ || typeof window.__QORN__.invoke !== 'function') {
  done({ bridge: false });
} else {
  window.__QORN__.invoke(arguments[0], arguments[1]).then(
    (v) => done({ bridge: true, resolved: true, value: JSON.stringify(v === undefined ? null : v) }),
    (e) => done({ bridge: true, resolved: false,
                  error: typeof e === 'string' ? e : (e && e.message !== undefined ? String(e.message) : JSON.stringify(e)) }));
}
)js";
  // The name and args become arguments[0] and arguments[1]. The page stringifies the value itself,
  // turning undefined into "null", so key order is kept.
  auto r = execute_async(script, OrderedJson::array({name, args}));
  if (!r) return std::move(r).take_error();
  const OrderedJson& v = *r;
  // A non-object result, or bridge false, means the page has no window.__QORN__.invoke.
  if (!v.is_object() || !v.value("bridge", false)) return make_error("window.__QORN__.invoke is missing in the page");
  InvokeOutcome out;
  out.resolved = v.value("resolved", false);
  out.value_json = v.value("value", std::string());
  out.error = v.value("error", std::string());
  return out;
}

Result<WebDriverSession::Rect> WebDriverSession::window_rect() {
  auto r = command("GET", "/window/rect", OrderedJson::object());
  if (!r) return std::move(r).take_error();
  // Both sizes must be JSON numbers before get<int> reads them.
  if (!r->is_object() || !(*r)["width"].is_number() || !(*r)["height"].is_number()) {
    return make_error("malformed window rect: " + r->dump());
  }
  return Rect{(*r)["width"].get<int>(), (*r)["height"].get<int>()};
}

WebDriver::WebDriver(std::map<std::string, std::string> env) {
  // ready reports a port that is not positive as an error.
  port_ = free_loopback_port();
  ChildOptions options;
  options.program = kDriverProgram;
  options.args = {"--port=" + std::to_string(port_), "--host=127.0.0.1"};
  options.env = std::move(env);
  driver_ = std::make_unique<ChildProcess>(options);
}

WebDriver::~WebDriver() = default;  // the child is ended with its process group

Status WebDriver::ready() {
  if (!driver_->started()) return make_error(driver_->start_error());
  if (port_ <= 0) return make_error("no free loopback port");
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/status";
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  std::string last = "no answer";
  // At most 400 tries 50 ms apart, each capped at 2 s, and stopped at the kWaitLimit deadline,
  // whichever comes first.
  for (int attempt = 0; attempt < 400 && std::chrono::steady_clock::now() < deadline; ++attempt) {
    if (!driver_->running()) return make_error("WebKitWebDriver " + driver_->status_text() + ": " + output());
    auto reply = http_request("GET", url, "", std::chrono::seconds(2));
    if (reply && reply->status == 200) return {};
    // The last failure is kept for the final message.
    last = reply ? webdriver_error(*reply) : reply.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return make_error("WebKitWebDriver did not answer within the time limit: " + last);
}

Result<std::unique_ptr<WebDriverSession>> WebDriver::new_session(const std::filesystem::path& binary) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  // Asks for a browser started from `binary` with "--automation".
  OrderedJson caps = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", binary.string()}, {"args", OrderedJson::array({"--automation"})}}}}}}}};
  auto reply = http_request("POST", base + "/session", caps.dump(), kWaitLimit + std::chrono::seconds(10));
  if (!reply) return std::move(reply).take_error();
  // The driver's output is added to help explain a refused session.
  if (reply->status != 200) return make_error("new session: " + webdriver_error(*reply) + "\n" + output());
  const auto j = OrderedJson::parse(reply->body, nullptr, false);
  if (j.is_discarded() || !j.contains("value") || !j["value"].contains("sessionId")) {
    return make_error("malformed new-session reply: " + reply->body);
  }
  auto session = std::make_unique<WebDriverSession>(base, j["value"]["sessionId"].get<std::string>());
  // Sets the limit that execute_async waits under. On failure the unique_ptr deletes the session,
  // and its destructor ends it on the driver.
  if (auto t = session->set_script_timeout(kWaitLimit); !t) return std::move(t).take_error();
  return session;
}

// stdout first, then stderr.
std::string WebDriver::output() const { return driver_->stdout_text() + driver_->stderr_text(); }

}  // namespace qorn::e2e
