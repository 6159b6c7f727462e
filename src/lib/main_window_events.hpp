#pragma once
// The event handler of the window labelled "main".

#include "shell/shell.hpp"

namespace qorn::lib {

// Owns one application handle and gives every task it starts a copy.
class MainWindowEventHandler {
 public:
  explicit MainWindowEventHandler(shell::AppHandle app) : app_(std::move(app)) {}

  // on_main_window_event: a close request is held back, starts
  // close_request_task and prints the shutdown line; the window's
  // destruction starts destroyed_task; every other event is ignored.
  void operator()(const shell::WindowEvent& event) const;

 private:
  shell::AppHandle app_;
};

}  // namespace qorn::lib
