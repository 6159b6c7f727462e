# The capability of the main window and the page plug-ins os, fs, path, sql,
# opener, dialog and shell. Included by this folder's CMakeLists.txt after
# qorn_shell is defined.
#
# capabilities/main.json is turned into constant data at build time by
# gen_capability; a malformed window, path or URL pattern stops the build.

get_filename_component(qorn_capability_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

add_executable(gen_capability
  ${qorn_capability_root}/tools/gen_capability/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/scope_pattern.cpp)
target_include_directories(gen_capability PRIVATE ${qorn_capability_root}/src)
target_link_libraries(gen_capability PRIVATE nlohmann_json::nlohmann_json qorn_warnings)
# Tests run the tool on malformed capabilities; they find it here.
set_target_properties(gen_capability PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(qorn_capability_json ${qorn_capability_root}/capabilities/main.json)
set(qorn_capability_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated_capability.cpp)
add_custom_command(
  OUTPUT ${qorn_capability_cpp}
  COMMAND gen_capability ${qorn_capability_json} ${qorn_capability_cpp}
  DEPENDS gen_capability ${qorn_capability_json}
  COMMENT "Generating the capability of the main window"
  VERBATIM)

target_sources(qorn_shell PRIVATE
  ${qorn_capability_cpp}
  ${CMAKE_CURRENT_LIST_DIR}/capability.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/scope_pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/call_args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/path_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/fs_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/fs_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/path_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/path_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/os_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/opener_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/shell_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/shell_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/shell_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/sql_statement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/sql_databases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/sql_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/dialog_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/dialog_gtk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins/dialog_plugin.cpp)
target_link_libraries(qorn_shell PRIVATE SQLite::SQLite3 PkgConfig::RE2)

# The plug-ins' system calls: the default handler for links and files, and
# the operating system's facts.
target_sources(qorn_platform PRIVATE
  ${qorn_capability_root}/src/platform/linux/open_linux.cpp
  ${qorn_capability_root}/src/platform/linux/os_info_linux.cpp)
target_link_libraries(qorn_platform PRIVATE Threads::Threads)
