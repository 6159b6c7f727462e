#pragma once
// What the page asks of the dialog plug-in, read from its arguments:
//   open    {"options": {"directory"?: bool, "multiple"?: bool, "title"?: text,
//            "defaultPath"?: text, "filters"?: [{"name", "extensions": [text]}],
//            "canCreateDirectories"?: bool}}
//           -> the chosen path as text (a list when "multiple"), null when
//              cancelled
//   save    {"options": {"title"?, "defaultPath"?, "filters"?, "canCreateDirectories"?}}
//           -> the chosen path, null when cancelled
//   message {"message": text, "title"?: text, "kind"?: "info"|"warning"|"error",
//            "okLabel"?: text}
//           -> true when confirmed, false when closed otherwise

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"

namespace qorn::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialogRequest {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool can_create_directories = true;
};

struct MessageRequest {
  std::string message;
  std::string title;
  enum class Kind { info, warning, error } kind = Kind::info;
  std::string ok_label;  // empty: the toolkit's own "OK"
};

Result<FileDialogRequest> parse_file_dialog(std::string_view command, const nlohmann::json& args);
Result<MessageRequest> parse_message(const nlohmann::json& args);

}  // namespace qorn::shell
