#pragma once
// Rewriting of quality playlists for offline playback: the segment, poster
// and key URLs get the query "?offline=true" so the player asks for them from
// local files too. Pure apart from its log records.

#include <string>
#include <string_view>
#include <vector>

namespace qorn::middleware {

// Lines end at each "\n"; a "\r" right before it is part of the line end.
// Text after the last "\n" is a line only when not empty, so "" has no lines.
std::vector<std::string_view> split_playlist_lines(std::string_view text);

// The line to write instead of `line` (byte-wise, case-sensitive tests):
// a segment or poster (ends in ".kyxx" / ".webp") gets "?offline=true"
// appended; an "#EXT-X-KEY" tag gets it after its ".kyxk" key name; every
// other line stays as it is.
std::string rewrite_playlist_line(std::string_view line);

// Every line rewritten, joined with "\n", no line end after the last one.
std::string rewrite_playlist(std::string_view text);

}  // namespace qorn::middleware
