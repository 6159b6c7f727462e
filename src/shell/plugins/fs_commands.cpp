/*
 * Runs the page's file-system commands. run_fs_command checks the name against the offered list,
 * bundles the resolver, the arguments and a PathScope into a Call, and dispatch routes it by name.
 * Each path goes through scoped_path, which resolves it against its base directory and checks it
 * against the scope before any file is touched. Removing or renaming a folder is also refused when
 * a deny rule covers anything inside it. Reads are capped in size, and text reads require UTF-8.
 * Writes either append or create exclusively through stdio, or replace the whole file through the
 * platform layer.
 */
#include "shell/plugins/fs_commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>

#include "lib/support/debug_form.hpp"
#include "platform/files.hpp"
#include "shell/plugins/call_args.hpp"
#include "shell/plugins/folders.hpp"
#include "shell/plugins/path_scope.hpp"

namespace qorn::shell {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Gates run_fs_command, and must agree with dispatch: a name listed here without a branch there
// ends at dispatch's final not_available error.
constexpr std::string_view kOffered[] = {"copy_file", "exists",          "lstat", "mkdir",      "read_dir",
                                         "read_file", "read_text_file", "remove", "rename",     "stat",
                                         "write_file", "write_text_file"};

// The resolver is held by reference, so a Call lives only as long as the run_fs_command call that
// builds it.
struct Call {
  const PathResolver& folders;
  std::string_view command;
  CallArgs args;
  PathScope scope;
};

// Builds messages such as "failed to remove <path>: <system text>".
Error failed(std::string_view what, const fs::path& p, const std::error_code& ec) {
  return make_error("failed to " + std::string(what) + " " + path_text(p) + ": " + platform::error_text(ec));
}

// The path of `key`, resolved against the base directory in `base_key`,
// normalised and checked against the scope.
Result<fs::path> scoped_path(const Call& c, std::string_view key, std::string_view base_key,
                             PathScope::Link link = PathScope::Link::follow) {
  // A missing or non-text key fails here, before any resolution.
  auto text = c.args.text(key);
  if (!text) return std::move(text).take_error();
  auto p = resolve_call_path(c.folders, *text, c.args.option(base_key));
  // Resolution errors such as an empty, relative or unknown-base path are reported as an invalid
  // argument under key.
  if (!p) return c.args.invalid(key, p.error());
  // The link mode is passed to the scope check; lstat, remove and rename pass no_follow.
  if (!c.scope.permits(*p, link)) return make_error(forbidden_path(*p));
  return p;
}

// Removing or moving a folder takes its contents along; refused when a deny
// rule covers anything inside it.
Status check_folder_move(const Call& c, const fs::path& p) {
  std::error_code ec;
  // symlink_status means a link to a folder does not count as a folder here. When the status
  // cannot be read, the check passes and the later operation reports the error.
  if (fs::is_directory(fs::symlink_status(p, ec)) && c.scope.denies_within(p)) return make_error(forbidden_path(p));
  return {};
}

Result<std::string> read_whole(const fs::path& p) {
  std::error_code ec;
  // The size is checked before any byte is read, so an oversized file is refused without loading
  // it. A folder fails here with the system's error.
  const auto size = fs::file_size(p, ec);
  if (ec) return failed("read", p, ec);
  if (size > kFsMaxReadBytes) {
    return make_error("failed to read " + path_text(p) + ": the file is larger than 64 MiB");
  }
  auto bytes = platform::read_file(p);
  if (!bytes) return make_error("failed to read " + path_text(p) + ": " + bytes.error());
  return bytes;
}

// Accepts both the standard and the URL-safe alphabets, freely mixed.
int base64_value(char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+' || ch == '-') return 62;
  if (ch == '/' || ch == '_') return 63;
  return -1;
}

// Trailing '=' is stripped first, then each character adds six bits, and a byte is emitted
// whenever eight or more bits are buffered. For example, four characters with one '=' leave three
// characters, or 18 bits: bytes come out at 12 and 10 bits, and the last 2 bits are dropped.
std::optional<std::string> base64_decode(std::string_view in) {
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  std::string out;
  out.reserve(in.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char ch : in) {
    const int v = base64_value(ch);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  if (bits >= 6) return std::nullopt;  // one stray character cannot hold a byte
  return out;
}

// Takes either {"base64": text} or a list of numbers. An object whose "base64" is not text falls
// through to the list check and is rejected.
Result<std::string> byte_data(const CallArgs& args) {
  const Json& data = args.raw("data");
  if (data.is_null()) return args.missing("data");
  if (data.is_object() && data.contains("base64") && data["base64"].is_string()) {
    auto bytes = base64_decode(data["base64"].get_ref<const std::string&>());
    if (!bytes) return args.invalid("data", "the base64 text is malformed");
    return *bytes;
  }
  if (!data.is_array()) return args.invalid("data", "expected a list of bytes or {\"base64\": text}");
  std::string out;
  out.reserve(data.size());
  for (const auto& b : data) {
    // [0, 255] is accepted, while 256, -1 and 1.5 are each rejected.
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
      return args.invalid("data", "a byte is a number from 0 to 255");
    }
    out.push_back(static_cast<char>(b.get<std::int64_t>()));
  }
  return out;
}

Status write_bytes(const Call& c, const fs::path& p, std::string_view bytes) {
  auto append = c.args.option_flag("append", false);
  auto create = c.args.option_flag("create", true);
  auto create_new = c.args.option_flag("createNew", false);
  if (!append) return std::move(append).take_error();
  if (!create) return std::move(create).take_error();
  if (!create_new) return std::move(create_new).take_error();
  std::error_code ec;
  // If the existence check fails, the file counts as absent.
  const bool exists = fs::exists(p, ec);
  if (*create_new && exists) return make_error("failed to write " + path_text(p) + ": the file already exists");
  // With create off and createNew off, only an existing file may be written, appends included.
  if (!*create && !*create_new && !exists) {
    return make_error("failed to write " + path_text(p) + ": the file does not exist");
  }
  if (*append || *create_new) {
    // "x" makes creation exclusive, so a file created meanwhile is not
    // overwritten.
    const char* mode = *create_new ? "wbx" : "ab";
    // The deleter closes the file on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(p.c_str(), mode), &std::fclose);
    if (!f) return failed("write", p, std::error_code(errno, std::generic_category()));
    // The flush makes buffered write errors show up here rather than go unseen.
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() || std::fflush(f.get()) != 0) {
      return failed("write", p, std::error_code(errno, std::generic_category()));
    }
    return {};
  }
  // The default path, used for neither append nor createNew, replaces the whole file.
  auto st = platform::atomic_replace_file(p, bytes);
  if (!st) return make_error("failed to write " + path_text(p) + ": " + st.error());
  return {};
}

std::int64_t ms_since_epoch(fs::file_time_type t) {
  const auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

// follow picks the followed or unfollowed status for the type flags and permissions, while
// isSymlink always comes from the unfollowed status.
Result<Json> stat_of(const fs::path& p, bool follow) {
  std::error_code ec;
  const auto st = follow ? fs::status(p, ec) : fs::symlink_status(p, ec);
  if (ec || !fs::exists(st)) return failed("get the information of", p, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
  const auto link = fs::symlink_status(p, ec);
  Json out{{"isFile", fs::is_regular_file(st)},
           {"isDirectory", fs::is_directory(st)},
           {"isSymlink", fs::is_symlink(link)},
           {"size", 0},
           {"mtime", nullptr},
           {"readonly", (st.permissions() & fs::perms::owner_write) == fs::perms::none},
           {"mode", static_cast<unsigned>(st.permissions())}};
  if (fs::is_regular_file(st)) {
    const auto size = fs::file_size(p, ec);
    // The size is filled in for regular files only; for anything else, or on error, it stays 0.
    if (!ec) out["size"] = size;
  }
  // last_write_time follows links, so an unfollowed link gets no mtime rather than its target's
  // time.
  if (follow || !fs::is_symlink(link)) {
    const auto t = fs::last_write_time(p, ec);
    if (!ec) out["mtime"] = ms_since_epoch(t);
  }
  return out;
}

// Entries are sorted by name, comparing bytes. Per-entry status errors are ignored and leave those
// flags false. An error while opening or advancing fails the whole listing.
Result<Json> read_dir(const fs::path& p) {
  std::error_code ec;
  fs::directory_iterator it(p, ec);
  if (ec) return failed("read the folder", p, ec);
  Json entries = Json::array();
  std::vector<Json> list;
  for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
    std::error_code e2;
    const auto link = it->symlink_status(e2);
    const auto st = it->status(e2);
    list.push_back(Json{{"name", path_text(it->path().filename())},
                        {"isDirectory", fs::is_directory(st)},
                        {"isFile", fs::is_regular_file(st)},
                        {"isSymlink", fs::is_symlink(link)}});
  }
  if (ec) return failed("read the folder", p, ec);
  std::sort(list.begin(), list.end(),
            [](const Json& a, const Json& b) { return a["name"].get_ref<const std::string&>() < b["name"].get_ref<const std::string&>(); });
  for (auto& e : list) entries.push_back(std::move(e));
  return entries;
}

// Non-recursive: an existing entry gives file_exists. Recursive: an existing folder succeeds, but
// an existing file gives not_a_directory through the extra check.
Result<Json> mkdir(const Call& c) {
  auto p = scoped_path(c, "path", "baseDir");
  if (!p) return std::move(p).take_error();
  auto recursive = c.args.option_flag("recursive", false);
  if (!recursive) return std::move(recursive).take_error();
  std::error_code ec;
  if (*recursive) {
    fs::create_directories(*p, ec);
    if (!ec && !fs::is_directory(*p, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  } else if (!fs::create_directory(*p, ec) && !ec) {
    ec = std::make_error_code(std::errc::file_exists);
  }
  if (ec) return failed("create the folder", *p, ec);
  return Json(nullptr);
}

// The unfollowed status lets a dangling link count as present, so it can be removed. A
// non-recursive remove of a non-empty folder fails in fs::remove.
Result<Json> remove(const Call& c) {
  auto p = scoped_path(c, "path", "baseDir", PathScope::Link::no_follow);
  if (!p) return std::move(p).take_error();
  auto recursive = c.args.option_flag("recursive", false);
  if (!recursive) return std::move(recursive).take_error();
  if (auto st = check_folder_move(c, *p); !st) return std::move(st).take_error();
  std::error_code ec;
  const auto st = fs::symlink_status(*p, ec);
  if (!fs::exists(st)) return failed("remove", *p, std::make_error_code(std::errc::no_such_file_or_directory));
  if (*recursive && fs::is_directory(st)) {
    fs::remove_all(*p, ec);
  } else {
    fs::remove(*p, ec);
  }
  if (ec) return failed("remove", *p, ec);
  return Json(nullptr);
}

Result<Json> copy_file(const Call& c) {
  auto from = scoped_path(c, "fromPath", "fromPathBaseDir");
  if (!from) return std::move(from).take_error();
  auto to = scoped_path(c, "toPath", "toPathBaseDir");
  if (!to) return std::move(to).take_error();
  std::error_code ec;
  // An existing destination is overwritten.
  fs::copy_file(*from, *to, fs::copy_options::overwrite_existing, ec);
  if (ec) return make_error("failed to copy " + path_text(*from) + " to " + path_text(*to) + ": " + platform::error_text(ec));
  return Json(nullptr);
}

Result<Json> rename(const Call& c) {
  auto from = scoped_path(c, "oldPath", "oldPathBaseDir", PathScope::Link::no_follow);
  if (!from) return std::move(from).take_error();
  auto to = scoped_path(c, "newPath", "newPathBaseDir", PathScope::Link::no_follow);
  if (!to) return std::move(to).take_error();
  if (auto st = check_folder_move(c, *from); !st) return std::move(st).take_error();
  // The destination is checked too, since renaming onto an existing folder replaces what is there.
  if (auto st = check_folder_move(c, *to); !st) return std::move(st).take_error();
  std::error_code ec;
  fs::rename(*from, *to, ec);
  if (ec) return make_error("failed to rename " + path_text(*from) + " to " + path_text(*to) + ": " + platform::error_text(ec));
  return Json(nullptr);
}

// The four commands with their own path keys are routed first. The rest share "path" and
// "baseDir", which are resolved once below.
Result<Json> dispatch(const Call& c) {
  const auto cmd = c.command;
  if (cmd == "mkdir") return mkdir(c);
  if (cmd == "remove") return remove(c);
  if (cmd == "copy_file") return copy_file(c);
  if (cmd == "rename") return rename(c);
  const auto link = cmd == "lstat" ? PathScope::Link::no_follow : PathScope::Link::follow;
  auto p = scoped_path(c, "path", "baseDir", link);
  if (!p) return std::move(p).take_error();
  std::error_code ec;
  // An error from the check yields false rather than an error.
  if (cmd == "exists") return Json(fs::exists(*p, ec));
  if (cmd == "stat") return stat_of(*p, true);
  if (cmd == "lstat") return stat_of(*p, false);
  if (cmd == "read_dir") return read_dir(*p);
  if (cmd == "read_file") {
    auto bytes = read_whole(*p);
    if (!bytes) return std::move(bytes).take_error();
    Json out = Json::array();
    // Iterating as unsigned char makes byte 0xFF come out as 255, not -1.
    for (unsigned char b : *bytes) out.push_back(b);
    return out;
  }
  if (cmd == "read_text_file") {
    auto bytes = read_whole(*p);
    if (!bytes) return std::move(bytes).take_error();
    // Handing on a lossy copy would corrupt the file on its next write.
    if (!is_valid_utf8(*bytes)) return make_error("failed to read " + path_text(*p) + ": the file is not UTF-8 text");
    return Json(std::move(*bytes));
  }
  if (cmd == "write_text_file") {
    auto data = c.args.text("data");
    if (!data) return std::move(data).take_error();
    if (auto st = write_bytes(c, *p, *data); !st) return std::move(st).take_error();
    return Json(nullptr);
  }
  if (cmd == "write_file") {
    auto data = byte_data(c.args);
    if (!data) return std::move(data).take_error();
    if (auto st = write_bytes(c, *p, *data); !st) return std::move(st).take_error();
    return Json(nullptr);
  }
  // Reached only for an offered name that has no branch above.
  return make_error(not_available("fs", cmd));
}

}  // namespace

bool fs_offers(std::string_view command) {
  return std::find(std::begin(kOffered), std::end(kOffered), command) != std::end(kOffered);
}

Result<Json> run_fs_command(const PathResolver& folders, std::string_view command, const Json& args,
                            const ResolvedScope& scope) {
  // Checked before any argument is parsed, so an unknown command fails without looking at its
  // arguments.
  if (!fs_offers(command)) return make_error(not_available("fs", command));
  const Call call{folders, command, CallArgs(command, args), PathScope(scope, folders)};
  return dispatch(call);
}

}  // namespace qorn::shell
