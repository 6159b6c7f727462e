#pragma once
// Which files an offline request may be answered from. Pure: nothing here
// touches the file system, so refused paths are decided before any lookup.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qorn::middleware {

// The mobile build's application identifier, used in the Android folders.
inline constexpr std::string_view OFFLINE_APP_IDENTIFIER = "com.qorn.xa";

// Far above any content id + quality + segment name; longer paths are refused
// so that nobody can make us build and stat arbitrary long names.
inline constexpr std::size_t MAX_OFFLINE_PATH_BYTES = 1024;

// Every leading "/" removed, then one leading "ipfs/" (case-sensitive):
// "/ipfs/<cid>/720p.m3u8" -> "<cid>/720p.m3u8".
std::string clean_offline_path(std::string_view request_path);

// True when the cleaned path must not be looked up anywhere: a ".."
// component (or a dots-only one Windows would read as such), an absolute or
// drive path, a backslash, a percent-encoded dot, a NUL byte, or a length
// above MAX_OFFLINE_PATH_BYTES.
bool is_refused_offline_path(std::string_view cleaned);

// True when the first component names one of the IPFS node's private
// repository entries ("config", "keystore", ...), compared ignoring ASCII
// letter case and trailing dots and spaces (Windows drops those when it opens
// a file). Under <base>/ipfs such a path would expose the node's keys.
bool names_node_private_entry(std::string_view cleaned);

// The files to try, in order: <base>/videos/p, <base>/ipfs/p (left out for a
// private node entry), the two Android folders. Empty when the path is
// refused.
std::vector<std::filesystem::path> offline_candidates(const std::filesystem::path& base,
                                                      std::string_view cleaned);

}  // namespace qorn::middleware
