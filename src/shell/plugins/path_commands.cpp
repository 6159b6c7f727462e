/*
 * Answers the path commands from text alone, except that resolve reads the working folder and
 * resolve_directory looks up an application folder. Results pass through normal_text, which
 * normalises lexically and strips trailing slashes, and then through path_text.
 */
#include "shell/plugins/path_commands.hpp"

#include <algorithm>
#include <system_error>

#include "lib/support/debug_form.hpp"
#include "shell/plugins/call_args.hpp"
#include "shell/plugins/folders.hpp"

namespace qorn::shell {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The names path_offers accepts; run_path_command has a branch for each.
constexpr std::string_view kOffered[] = {"basename", "dirname",   "extname", "is_absolute",
                                         "join",     "normalize", "resolve", "resolve_directory"};

// An empty path gives ".", and trailing slashes go except for a lone "/": "a/b/../c/" normalises
// to "a/c/" and is returned as "a/c".
std::string normal_text(const fs::path& p) {
  if (p.empty()) return ".";
  auto text = p.lexically_normal().native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

// Empty parts are skipped, and "/=" lets an absolute part replace what came before, so ["a", "",
// "/x", "y"] joins to "/x/y".
fs::path joined(const std::vector<std::string>& parts) {
  fs::path out;
  for (const auto& part : parts) {
    if (!part.empty()) out /= part;
  }
  return out;
}

// The last name of a path; "a/b/" names "b", as the page expects.
std::string last_name(const std::string& text) {
  // "", ".", ".." and "/" all yield an empty name, which callers treat as having no base name.
  fs::path p(text);
  auto name = fs::path(normal_text(p)).filename().native();
  return name == "." || name == ".." || name == "/" ? std::string() : name;
}

Result<Json> resolve_directory(const PathResolver& folders, const CallArgs& args) {
  const Json& dir = args.raw("directory");
  // "directory" is required. "path", when given and non-empty, must be relative and is appended
  // before normalising.
  if (dir.is_null()) return args.missing("directory");
  auto base = parse_base_directory(dir);
  if (!base) return args.invalid("directory", base.error());
  auto folder = base_directory_path(folders, *base);
  if (!folder) return std::move(folder).take_error();
  auto sub = args.optional_text("path");
  if (!sub) return std::move(sub).take_error();
  fs::path out = *folder;
  if (*sub && !(*sub)->empty()) {
    if (fs::path(**sub).is_absolute()) return args.invalid("path", "must be relative to the directory");
    out /= **sub;
  }
  return Json(path_text(fs::path(normal_text(out))));
}

}  // namespace

bool path_offers(std::string_view command) {
  return std::find(std::begin(kOffered), std::end(kOffered), command) != std::end(kOffered);
}

Result<Json> run_path_command(const PathResolver& folders, std::string_view command, const Json& json_args) {
  const CallArgs args(command, json_args);
  if (command == "resolve_directory") return resolve_directory(folders, args);
  if (command == "join" || command == "resolve") {
    auto parts = args.texts("paths");
    if (!parts) return std::move(parts).take_error();
    fs::path p = joined(*parts);
    // Only resolve makes a relative join absolute, by putting the working folder in front; failing
    // to read that folder is an error, not a fallback.
    if (command == "resolve" && !p.is_absolute()) {
      std::error_code ec;
      auto cwd = fs::current_path(ec);
      if (ec) return make_error("the working folder is unknown: " + ec.message());
      p = cwd / p;
    }
    return Json(path_text(fs::path(normal_text(p))));
  }
  auto path = args.text("path");
  if (!path) return std::move(path).take_error();
  if (command == "normalize") return Json(path_text(fs::path(normal_text(*path))));
  if (command == "is_absolute") return Json(fs::path(*path).is_absolute());
  if (command == "basename") {
    auto name = last_name(*path);
    if (name.empty()) return make_error("path " + debug_text(*path) + " has no base name");
    auto ext = args.optional_text("ext");
    if (!ext) return std::move(ext).take_error();
    // The suffix is cut only when the name is longer than it: "a.txt" with ".txt" gives "a", but
    // ".txt" with ".txt" stays ".txt".
    if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext)) {
      name.resize(name.size() - (*ext)->size());
    }
    return Json(utf8_lossy(name));
  }
  if (command == "dirname") {
    const fs::path normal(normal_text(*path));
    // The root and a single relative name have no parent, so "/" and "a" are refused while "/a"
    // answers "/".
    if (normal == normal.root_path() || !normal.has_parent_path()) {
      return make_error("path " + debug_text(*path) + " has no parent folder");
    }
    return Json(path_text(normal.parent_path()));
  }
  if (command == "extname") {
    const auto name = last_name(*path);
    const auto dot = name.rfind('.');
    // A leading dot or a trailing one means no extension: ".bashrc" and "a." are refused, and
    // "a.tar.gz" answers "gz".
    if (name.empty() || dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
      return make_error("path " + debug_text(*path) + " has no extension");
    }
    return Json(utf8_lossy(name.substr(dot + 1)));
  }
  return make_error(not_available("path", command));
}

}  // namespace qorn::shell
