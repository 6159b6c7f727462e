#pragma once
// The storage configuration module in one include: the record, the folders
// it needs from the application, where the file lives, how it is read and
// written, the old-installation discovery, the migration marker and the
// folder checks used by the repository commands.

#include "ipfs_config/app_folders.hpp"
#include "ipfs_config/config_record.hpp"
#include "ipfs_config/config_store.hpp"
#include "ipfs_config/migration_marker.hpp"
#include "ipfs_config/old_install_discovery.hpp"
#include "ipfs_config/storage_checks.hpp"
#include "ipfs_config/storage_location.hpp"
#include "ipfs_config/write_test.hpp"
