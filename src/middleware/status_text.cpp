/*
 * Formats a numeric HTTP status as its digits plus Beast's reason phrase, which is added only when
 * Beast recognises the code; for example, 404 gives "404 Not Found".
 */
#include "middleware/status_text.hpp"

#include <ostream>  // status.hpp streams without including it

#include <boost/beast/http/status.hpp>

namespace qorn::middleware {

std::string status_text(unsigned status) {
  namespace http = boost::beast::http;
  const auto code = http::int_to_status(status);
  std::string text = std::to_string(status);
  if (code != http::status::unknown) {
    text += ' ';
    text += http::obsolete_reason(code);
  }
  return text;
}

}  // namespace qorn::middleware
