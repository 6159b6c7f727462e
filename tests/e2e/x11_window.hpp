#pragma once
// Finds a program's top-level window on the X display and sends it the window
// manager's close request, as a desktop would when the user closes it.

#include <chrono>
#include <memory>
#include <string>

#include "lib/support/result.hpp"

namespace qorn::e2e {

struct X11WindowInfo {
  unsigned long id = 0;
  std::string title;
  int width = 0;
  int height = 0;
};

class X11Display {
 public:
  // The display named by $DISPLAY.
  static Result<std::unique_ptr<X11Display>> open();
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  // Waits, at most `limit`, for a mapped window of process `pid` titled `title`.
  Result<X11WindowInfo> wait_for_window(int pid, const std::string& title, std::chrono::milliseconds limit);
  // Moves and resizes the window as a user dragging it would.
  void move_resize(unsigned long window, int x, int y, int width, int height);
  // A WM_PROTOCOLS client message with WM_DELETE_WINDOW.
  Status send_delete_window(unsigned long window);

 private:
  explicit X11Display(void* display) : display_(display) {}
  void* display_;
};

}  // namespace qorn::e2e
