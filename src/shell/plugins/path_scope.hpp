#pragma once
// Which files a file-system call may touch. The combined scope's
// {"path": <pattern>} values are expanded with the application's folders;
// every other scope value permits nothing.
//
// A path is permitted when it matches an allow pattern and no deny pattern
// (deny wins). It is checked twice: as given (absolute and lexically
// normalised, so ".." cannot climb out of an allowed folder unseen) and with
// its symbolic links resolved, so a link inside an allowed folder cannot lead
// into a denied or unlisted one. Patterns are expanded both with the folders
// as the resolver names them and with their links resolved.

#include <filesystem>
#include <string>
#include <vector>

#include "shell/capability.hpp"
#include "shell/shell.hpp"

namespace qorn::shell {

class PathScope {
 public:
  PathScope(const ResolvedScope& scope, const PathResolver& folders);

  // Whether the last component's link is followed when the call acts on the
  // file: `stat` and reads follow it, `lstat`, `remove` and `rename` act on
  // the link itself.
  enum class Link { follow, no_follow };

  // `path` must be absolute and lexically normal (resolve_call_path).
  bool permits(const std::filesystem::path& path, Link link = Link::follow) const;
  // Whether some deny pattern matches `dir` or anything below it: removing or
  // moving such a folder would take the denied files with it.
  bool denies_within(const std::filesystem::path& dir) const;

  struct Segment {
    enum Kind { literal, glob, any_levels } kind;
    std::string text;
  };
  using Pattern = std::vector<Segment>;

 private:
  std::vector<Pattern> allow_;
  std::vector<Pattern> deny_;
};

// "forbidden path: {path}"
std::string forbidden_path(const std::filesystem::path& path);

}  // namespace qorn::shell
