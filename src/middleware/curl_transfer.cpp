/*
 * Builds one curl easy transfer and turns its result into a ClientOutcome. make checks the request
 * headers, builds the header list and sets the options. During the transfer curl calls on_header
 * and on_body, which feed take_header_line and take_body to collect the status, headers and body.
 * The engine then calls finish with curl's result code, which either reports an error or, through
 * success, decodes a single zstd coding. Only the last header block is kept, and the transfer may
 * stop after the headers when no body is wanted.
 */
#include "middleware/curl_transfer.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "lib/support/debug_form.hpp"
#include "middleware/ascii_text.hpp"
#include "middleware/header_rules.hpp"
#include "middleware/zstd_body.hpp"

namespace qorn::middleware {

namespace {

bool has_line_breaking_byte(std::string_view value) {
  // The length 3 makes NUL part of the set; a view built from the literal alone would end before
  // it. A CR or LF would split the header line.
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "HTTP/1.1 200 OK" and "HTTP/2 200": the three digits after the first space.
unsigned parse_status(std::string_view line) {
  // "HTTP/1.1 200 OK" gives 200. "HTTP/2 20" gives 0 because it has only two digits, and "HTTP/1.1
  // 2x0" gives 0 because of the letter.
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  unsigned status = 0;
  std::size_t digits = 0;
  for (std::size_t i = space + 1; i < line.size() && digits < 3; ++i, ++digits) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + static_cast<unsigned>(line[i] - '0');
  }
  return digits == 3 ? status : 0;
}

// curl sends a header with an empty value only in the "Name;" form;
// "Name:" would remove the header instead.
std::string header_line(const std::string& name, const std::string& value) {
  // For example "X-Empty" with an empty value becomes "X-Empty;".
  return value.empty() ? name + ";" : name + ": " + value;
}

}  // namespace

std::unique_ptr<CurlTransfer> CurlTransfer::make(const ClientRequest& request,
                                                 std::optional<std::chrono::milliseconds> timeout, CURLSH* share,
                                                 ClientError& error) {
  // The transport phase is preset, so each early return only fills in the message.
  error = ClientError{ClientError::Phase::transport, {}};
  bool has_accept_encoding = false;
  for (const auto& [name, value] : request.headers) {
    // Every header is checked before any curl resource is allocated.
    if (!is_valid_header_name(name)) {
      error.message = fmt::format("Invalid request header name {}", debug_text(name));
      return nullptr;
    }
    if (has_line_breaking_byte(value)) {
      error.message = fmt::format("Invalid value for request header {}", name);
      return nullptr;
    }
    // Any spelling of Accept-Encoding counts as the caller's own preference.
    if (ascii_iequals(name, "accept-encoding")) has_accept_encoding = true;
  }

  std::unique_ptr<CurlTransfer> t(new CurlTransfer());
  t->read_body_ = request.read_body;
  t->body_only_on_success_ = request.body_only_on_success;
  t->easy_ = curl_easy_init();
  if (t->easy_ == nullptr) {
    error.message = "curl_easy_init failed";
    return nullptr;
  }

  for (const auto& [name, value] : request.headers) {
    // On failure curl_slist_append returns null and leaves the old list in place; t's destructor
    // frees it.
    curl_slist* next = curl_slist_append(t->header_list_, header_line(name, value).c_str());
    if (next == nullptr) {
      error.message = "Out of memory";
      return nullptr;
    }
    t->header_list_ = next;
  }
  // Offered only when the caller has no preference of its own; decoding is
  // ours (see finish), so curl never decodes anything.
  if (!has_accept_encoding) {
    curl_slist* next = curl_slist_append(t->header_list_, "Accept-Encoding: zstd");
    if (next == nullptr) {
      error.message = "Out of memory";
      return nullptr;
    }
    t->header_list_ = next;
  }

  CURL* e = t->easy_;
  CURLcode rc = CURLE_OK;
  // set keeps the first failing code while later options are still applied, so one check after all
  // of them is enough.
  auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  set(curl_easy_setopt(e, CURLOPT_URL, request.url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PRIVATE, t.get()));
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer_));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  // An empty proxy disables proxies even when http_proxy and friends are set
  // in the environment; "*" in the no-proxy list covers every host as well.
  set(curl_easy_setopt(e, CURLOPT_PROXY, ""));
  set(curl_easy_setopt(e, CURLOPT_NOPROXY, "*"));
  set(curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list_));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get()));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()));
  if (share != nullptr) set(curl_easy_setopt(e, CURLOPT_SHARE, share));
  // Clamped to at least 1 ms, because 0 means no time limit in curl; a 0 ms time-out becomes 1.
  if (timeout) set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, timeout->count()))));
  if (rc != CURLE_OK) {
    error.message = curl_easy_strerror(rc);
    return nullptr;
  }
  return t;
}

CurlTransfer::~CurlTransfer() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  // The easy handle, which refers to the list, is cleaned up before the list is freed.
  if (header_list_ != nullptr) curl_slist_free_all(header_list_);
}

size_t CurlTransfer::on_header(char* data, size_t size, size_t count, void* self) {
  const size_t n = size * count;
  // Returning fewer bytes than given makes curl abort the transfer with CURLE_WRITE_ERROR.
  return static_cast<CurlTransfer*>(self)->take_header_line(std::string_view(data, n)) ? n : 0;
}

size_t CurlTransfer::on_body(char* data, size_t size, size_t count, void* self) {
  const size_t n = size * count;
  return static_cast<CurlTransfer*>(self)->take_body(std::string_view(data, n)) ? n : 0;
}

bool CurlTransfer::take_header_line(std::string_view line) {
  if (headers_done_) return true;  // trailers of a chunked body are not headers of the answer
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  // Each status line starts the headers over, so a 100 Continue block's headers are dropped.
  if (line.starts_with("HTTP/")) {
    // A new header block: an interim (1xx) answer came before.
    status_ = parse_status(line);
    headers_.clear();
    return true;
  }
  if (line.empty()) {
    // A 1xx block is interim, so the block after it is awaited.
    if (status_ >= 100 && status_ < 200) return true;  // the final answer follows
    headers_done_ = true;
    const bool success = status_ >= 200 && status_ < 300;
    // Without read_body, or with body_only_on_success and a 404, the transfer ends here; finish
    // treats the resulting write error as success.
    if (!read_body_ || (body_only_on_success_ && !success)) {
      // Returning short makes curl end the transfer without reading on.
      stopped_after_headers_ = true;
      return false;
    }
    reserve_body();
    return true;
  }
  // Folded text is joined to the previous header's value with a single space.
  if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
    // An obsolete folded continuation belongs to the previous header.
    headers_.back().second.append(" ").append(trim_ows(line));
    return true;
  }
  const auto colon = line.find(':');
  // Lines without a colon are skipped.
  if (colon == std::string_view::npos) return true;
  headers_.emplace_back(std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1))));
  return true;
}

void CurlTransfer::reserve_body() {
  // A stated length saves the regrowth of large bodies; a lying one must not
  // reserve much memory, hence the cap.
  constexpr std::size_t max_reserve = std::size_t{64} << 20;
  // Only the first Content-Length is used.
  for (const auto& [name, value] : headers_) {
    if (!ascii_iequals(name, "content-length")) continue;
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // Non-numeric text or trailing characters give no reserve. "1000000000" reserves only the 64
    // MiB cap.
    if (ec == std::errc() && end == value.data() + value.size()) body_.reserve(std::min(length, max_reserve));
    return;
  }
}

bool CurlTransfer::take_body(std::string_view bytes) {
  // The check comes before the append, so body_ never exceeds max_body_bytes. own_error_ lets
  // finish report why curl was stopped.
  if (body_.size() + bytes.size() > max_body_bytes) {
    own_error_ = fmt::format("Response body larger than {} bytes", max_body_bytes);
    return false;
  }
  body_.append(bytes);
  return true;
}

ClientOutcome CurlTransfer::finish(CURLcode code) {
  // A write error caused by stopping after the headers was asked for, not a failure.
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && stopped_after_headers_)) return success();

  ClientOutcome outcome;
  // Once the headers are complete, a failure belongs to the body phase.
  outcome.error.phase = headers_done_ ? ClientError::Phase::body : ClientError::Phase::transport;
  // The message comes first from own_error_, then from curl's error buffer, then from the generic
  // text for the code.
  if (!own_error_.empty()) {
    outcome.error.message = own_error_;
  } else if (error_buffer_[0] != '\0') {
    outcome.error.message = error_buffer_;
  } else {
    outcome.error.message = curl_easy_strerror(code);
  }
  return outcome;
}

ClientOutcome CurlTransfer::success() {
  ClientOutcome outcome;
  if (status_ == 0) {
    long code = 0;
    // Falls back to curl's code when no status line was parsed.
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<unsigned>(code);
  }

  const bool body_read = !stopped_after_headers_;
  std::size_t codings = 0;
  bool zstd = false;
  // Content-Encoding fields are counted, and zstd is true only if the last of them is exactly
  // "zstd" in any case.
  for (const auto& [name, value] : headers_) {
    if (!ascii_iequals(name, "content-encoding")) continue;
    ++codings;
    zstd = ascii_iequals(value, "zstd");  // codings are case-insensitive tokens too
  }
  // Only a single "zstd" coding is decoded. "gzip" or two coding fields leave the body and headers
  // as received.
  if (body_read && codings == 1 && zstd) {
    Result<std::string> decoded = decode_zstd(body_, max_body_bytes);
    if (!decoded) {
      outcome.error = ClientError{ClientError::Phase::body, "Failed to decode zstd body: " + decoded.error()};
      return outcome;
    }
    body_ = std::move(decoded).value();
    // They describe the encoded bytes, which nobody downstream sees.
    std::erase_if(headers_, [](const auto& h) {
      return ascii_iequals(h.first, "content-encoding") || ascii_iequals(h.first, "content-length");
    });
  }

  // The headers are moved out and the body is wrapped as shared, immutable text, so this
  // transfer's buffers are empty afterwards.
  outcome.response = ClientResponse{status_, std::move(headers_), std::make_shared<const std::string>(std::move(body_))};
  return outcome;
}

}  // namespace qorn::middleware
