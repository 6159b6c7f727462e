// The offline handler's path cleaning and refusal rules on arbitrary request
// paths: whatever is not refused must stay inside its storage folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "middleware/offline_path.hpp"

namespace {

namespace fs = std::filesystem;

// True when `path`, resolved lexically, is `folder` or lies beneath it.
bool stays_inside(const fs::path& folder, const fs::path& path) {
  const fs::path rel = path.lexically_normal().lexically_relative(folder);
  if (rel.empty()) return false;
  const auto first = *rel.begin();
  return first != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qorn::middleware;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = clean_offline_path(raw);
  QORN_FUZZ_CHECK(cleaned.size() <= raw.size());
  // "/ipfs//x" cleans to "/x": absolute, so it must be refused below.
  QORN_FUZZ_CHECK(cleaned.empty() || cleaned.front() != '/' || is_refused_offline_path(cleaned));
  QORN_FUZZ_CHECK(raw.substr(raw.size() - cleaned.size()) == cleaned);

  const fs::path base = "/base";
  const auto candidates = offline_candidates(base, cleaned);
  if (is_refused_offline_path(cleaned)) {
    QORN_FUZZ_CHECK(candidates.empty());
    return 0;
  }
  const bool private_entry = names_node_private_entry(cleaned);
  QORN_FUZZ_CHECK(candidates.size() == (private_entry ? 3U : 4U));

  const fs::path android = "/storage/emulated/0/Android/data/com.qorn.xa/files";
  const fs::path folders[] = {base / "videos", base / "ipfs", android, android / "Documents/qorn/videos"};
  std::size_t next = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i == 1 && private_entry) continue;
    QORN_FUZZ_CHECK(stays_inside(folders[i], candidates[next]));
    ++next;
  }
  // Nothing in the node's repository folder is reachable under a private name.
  if (private_entry)
    for (const auto& c : candidates) QORN_FUZZ_CHECK(!stays_inside(base / "ipfs", c));
  return 0;
}
