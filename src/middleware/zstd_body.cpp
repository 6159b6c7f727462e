/*
 * Decodes a zstd body with the streaming decoder, one output chunk at a time. It stops with an
 * error as soon as the total would pass max_bytes, so the result never holds more than that. Empty
 * input skips both loops and yields an empty string.
 */
#include "middleware/zstd_body.hpp"

#include <memory>

#include <fmt/format.h>
#include <zstd.h>

namespace qorn::middleware {

Result<std::string> decode_zstd(std::string_view encoded, std::size_t max_bytes) {
  std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), &ZSTD_freeDStream);
  if (!stream) return make_error("zstd decoder could not be created");

  std::string out;
  // Each call writes at most one chunk of ZSTD_DStreamOutSize bytes.
  std::string chunk(ZSTD_DStreamOutSize(), '\0');
  ZSTD_inBuffer in{encoded.data(), encoded.size(), 0};
  size_t last = 0;
  // Streaming, because a frame need not state its decoded size.
  while (in.pos < in.size) {
    ZSTD_outBuffer piece{chunk.data(), chunk.size(), 0};
    // The return value is 0 once a frame is fully decoded and flushed; otherwise it is nonzero.
    last = ZSTD_decompressStream(stream.get(), &piece, &in);
    if (ZSTD_isError(last)) return make_error(ZSTD_getErrorName(last));
    // The limit is checked before appending, so an oversized body is rejected without growing out
    // past max_bytes.
    if (out.size() + piece.pos > max_bytes) return make_error(fmt::format("decoded body larger than {} bytes", max_bytes));
    out.append(chunk.data(), piece.pos);
  }
  // Flush what the decoder still holds once the input is used up.
  while (last != 0) {
    ZSTD_outBuffer piece{chunk.data(), chunk.size(), 0};
    last = ZSTD_decompressStream(stream.get(), &piece, &in);
    if (ZSTD_isError(last)) return make_error(ZSTD_getErrorName(last));
    // With no input left, a call that yields no output while a frame is unfinished means the input
    // ended mid-frame.
    if (piece.pos == 0) return make_error("zstd data is truncated");
    if (out.size() + piece.pos > max_bytes) return make_error(fmt::format("decoded body larger than {} bytes", max_bytes));
    out.append(chunk.data(), piece.pos);
  }
  return out;
}

}  // namespace qorn::middleware
