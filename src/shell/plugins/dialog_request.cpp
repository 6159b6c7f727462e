/*
 * Turns the page's JSON arguments into FileDialogRequest and MessageRequest values. Each field's
 * type is checked through CallArgs, and the first error found is returned as the result. Fields
 * that are left out fall back to the defaults declared in the request structs.
 */
#include "shell/plugins/dialog_request.hpp"

#include "shell/plugins/call_args.hpp"

namespace qorn::shell {
namespace {

using Json = nlohmann::json;

// A missing or null option gives an empty string, so leaving the option out and passing "" end up
// alike. A value of another type is reported under "options.<key>".
Result<std::string> option_text(const CallArgs& args, std::string_view key) {
  const Json& v = args.option(key);
  if (v.is_null()) return std::string();
  if (!v.is_string()) return args.invalid("options." + std::string(key), arg_detail::invalid_type(v, "a string"));
  return v.get<std::string>();
}

// The list is all or nothing: one malformed entry or non-text extension rejects the whole list
// with the same message. Extensions are stored exactly as given.
Result<std::vector<FileFilter>> filters(const CallArgs& args) {
  const Json& v = args.option("filters");
  std::vector<FileFilter> out;
  if (v.is_null()) return out;
  const auto bad = [&] { return args.invalid("options.filters", "expected [{\"name\": text, \"extensions\": [text]}]"); };
  if (!v.is_array()) return bad();
  for (const auto& f : v) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
        !f["extensions"].is_array()) {
      return bad();
    }
    FileFilter filter{f["name"].get<std::string>(), {}};
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) return bad();
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

}  // namespace

Result<FileDialogRequest> parse_file_dialog(std::string_view command, const Json& json_args) {
  const CallArgs args(command, json_args);
  FileDialogRequest r;
  r.save = command == "save";
  auto directory = args.option_flag("directory", false);
  auto multiple = args.option_flag("multiple", false);
  auto create = args.option_flag("canCreateDirectories", true);
  auto title = option_text(args, "title");
  auto default_path = option_text(args, "defaultPath");
  auto list = filters(args);
  // Every option is read before any is checked, and errors are reported in this fixed order. A bad
  // "directory" is therefore reported even when "title" is bad too.
  if (!directory) return std::move(directory).take_error();
  if (!multiple) return std::move(multiple).take_error();
  if (!create) return std::move(create).take_error();
  if (!title) return std::move(title).take_error();
  if (!default_path) return std::move(default_path).take_error();
  if (!list) return std::move(list).take_error();
  // For example, {"multiple": true} on a save is refused here, after every option has been
  // type-checked.
  if (r.save && (*directory || *multiple)) {
    return args.invalid("options", "a save dialog chooses one file");
  }
  r.directory = *directory;
  r.multiple = *multiple;
  r.can_create_directories = *create;
  r.title = std::move(*title);
  // An empty defaultPath leaves default_path unset, so "" behaves like no default at all.
  if (!default_path->empty()) r.default_path = std::move(*default_path);
  r.filters = std::move(*list);
  return r;
}

Result<MessageRequest> parse_message(const Json& json_args) {
  const CallArgs args("message", json_args);
  MessageRequest r;
  auto message = args.text("message");
  if (!message) return std::move(message).take_error();
  r.message = std::move(*message);
  auto title = args.optional_text("title");
  if (!title) return std::move(title).take_error();
  r.title = title->value_or("");
  auto kind = args.optional_text("kind");
  if (!kind) return std::move(kind).take_error();
  // A missing kind means info; any text other than the three names is rejected.
  if (!*kind || **kind == "info") {
    r.kind = MessageRequest::Kind::info;
  } else if (**kind == "warning") {
    r.kind = MessageRequest::Kind::warning;
  } else if (**kind == "error") {
    r.kind = MessageRequest::Kind::error;
  } else {
    return args.invalid("kind", "expected \"info\", \"warning\" or \"error\"");
  }
  // Both keys are accepted. When both are given, okButtonLabel wins, because it is read second and
  // overwrites ok_label.
  for (const char* key : {"okLabel", "okButtonLabel"}) {
    auto ok = args.optional_text(key);
    if (!ok) return std::move(ok).take_error();
    if (*ok) r.ok_label = **ok;
  }
  return r;
}

}  // namespace qorn::shell
