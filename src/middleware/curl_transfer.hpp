#pragma once
// One curl easy handle set up for a gateway exchange, with the callbacks that
// collect the final answer's status, headers and body. Used only on the
// client's network thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "middleware/http_client.hpp"

namespace qorn::middleware {

class CurlTransfer {
 public:
  // Larger answers (raw or decoded) fail in the body phase: a gateway must
  // not be able to exhaust memory, and lesson files are far smaller.
  static constexpr std::size_t max_body_bytes = std::size_t{256} << 20;

  // Fails (with a transport error) for a request that must not be sent or
  // when curl refuses a setting.
  static std::unique_ptr<CurlTransfer> make(const ClientRequest& request,
                                            std::optional<std::chrono::milliseconds> timeout, CURLSH* share,
                                            ClientError& error);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  CURL* easy() const { return easy_; }
  // The outcome once curl reports the transfer done with `code`.
  ClientOutcome finish(CURLcode code);

 private:
  CurlTransfer() = default;
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  bool take_header_line(std::string_view line);
  bool take_body(std::string_view bytes);
  void reserve_body();
  ClientOutcome success();

  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  bool read_body_ = true;
  bool body_only_on_success_ = true;

  unsigned status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool headers_done_ = false;       // the final answer's header block is complete
  bool stopped_after_headers_ = false;  // we ended the transfer on purpose
  std::string own_error_;           // why we ended it, when that is a failure
  std::string body_;
};

}  // namespace qorn::middleware
