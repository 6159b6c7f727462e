/*
 * Implements TempDir and the byte file helpers. mkdtemp creates the folder with a unique suffix,
 * and the destructor removes it recursively, ignoring errors.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace qorn::testing {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "qorn-test-XXXXXX").string();
  // mkdtemp replaces XXXXXX in place, so templ holds the created path afterwards; a failure
  // throws.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // perm_options::add ORs owner read, write and execute into the existing bits.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  // Missing parent folders are created; a failed write is not reported.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened yields an empty string.
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qorn::testing
