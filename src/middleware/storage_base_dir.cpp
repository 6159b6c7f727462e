#include "middleware/storage_base_dir.hpp"

namespace qorn::middleware {

StorageBaseDir& app_data_dir_path() {
  static StorageBaseDir dir;
  return dir;
}

}  // namespace qorn::middleware
