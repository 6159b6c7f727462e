#include "middleware/storage_base_dir.hpp"

namespace qorn::middleware {

StorageBaseDir& app_data_dir_path() {
  // Never destroyed: the server's threads are not stopped at exit and may
  // still use it while static objects are torn down.
  static auto* dir = new StorageBaseDir;
  return *dir;
}

}  // namespace qorn::middleware
