/*
 * Reads a whole file through the platform layer and turns contents that fail the UTF-8 check into
 * an error, so callers only ever receive valid text.
 */
#include "ipfs_config/text_file.hpp"

#include "lib/support/debug_form.hpp"
#include "platform/files.hpp"

namespace qorn::ipfs_config {

Result<std::string> read_text_file(const std::filesystem::path& file) {
  auto text = platform::read_file(file);
  if (!text) return text;
  if (!is_valid_utf8(*text)) return make_error("stream did not contain valid UTF-8");
  return text;
}

}  // namespace qorn::ipfs_config
