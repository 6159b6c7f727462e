/*
 * Finds and drives a process's X11 top-level window through Xlib. open connects to $DISPLAY and
 * installs a process-wide handler that ignores X errors. wait_for_window walks the window tree
 * repeatedly and matches windows by _NET_WM_PID, title and viewable state; move_resize and
 * send_delete_window then act on the id it returns. The class keeps the Display as void*, so its
 * header needs no Xlib types, and dpy casts it back.
 */
#include "e2e/x11_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's `Status` macro would replace our own type of that name.
#undef Status

#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace qorn::e2e {
namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

std::optional<long> window_pid(Display* d, Window w) {
  // only_if_exists is True: if no client ever interned the atom, no window can carry it.
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<long> pid;
  // Xlib hands back format-32 data as an array of long, so exactly one item of that format is read
  // as a long.
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && format == 32 && count == 1) {
    pid = *reinterpret_cast<long*>(data);
  }
  // Freed whenever Xlib returned data, even when the checks above failed.
  if (data != nullptr) XFree(data);
  return pid;
}

std::string window_title(Display* d, Window w) {
  // GTK writes the UTF-8 _NET_WM_NAME and the legacy WM_NAME.
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // At most 1024 32-bit units of UTF8_STRING; with format 8, count is the byte count.
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  // Falls back to WM_NAME when _NET_WM_NAME is missing or empty.
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// Depth-first over the tree; without a window manager the toplevels are the
// root's children, with one they sit one or two levels down.
void collect(Display* d, Window w, int depth, std::vector<Window>& out) {
  out.push_back(w);
  // The root is depth 0, so windows down to depth 3 are collected.
  if (depth >= 3) return;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  // A window that vanished makes XQueryTree fail, and its subtree is skipped.
  if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return;
  for (unsigned int i = 0; i < n; ++i) collect(d, children[i], depth + 1, out);
  if (children != nullptr) XFree(children);
}

// Returning 0 lets Xlib go on instead of ending the process on BadWindow.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

Result<std::unique_ptr<X11Display>> X11Display::open() {
  const char* name = std::getenv("DISPLAY");
  // Checked here so the error names the problem; XOpenDisplay(nullptr) would read DISPLAY itself.
  if (name == nullptr || *name == '\0') return make_error("DISPLAY is not set");
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return make_error(std::string("cannot open display ") + name);
  // Windows may vanish between the tree query and the property reads.
  XSetErrorHandler(ignore_x_errors);
  // The constructor is private, so make_unique cannot be used.
  return std::unique_ptr<X11Display>(new X11Display(d));
}

X11Display::~X11Display() { XCloseDisplay(dpy(display_)); }

Result<X11WindowInfo> X11Display::wait_for_window(int pid, const std::string& title, std::chrono::milliseconds limit) {
  Display* d = dpy(display_);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string seen = "none";
  for (int round = 0; round < 1000 && std::chrono::steady_clock::now() < deadline; ++round) {
    std::vector<Window> windows;
    collect(d, DefaultRootWindow(d), 0, windows);
    for (Window w : windows) {
      const auto owner = window_pid(d, w);
      // Windows without a pid, or with another process's pid, are skipped.
      if (!owner || *owner != pid) continue;
      XWindowAttributes attrs{};
      if (XGetWindowAttributes(d, w, &attrs) == 0) continue;
      const std::string t = window_title(d, w);
      // Records the last window of the process for the timeout message, even when it is unmapped
      // or titled differently.
      seen = "\"" + t + "\" " + std::to_string(attrs.width) + "x" + std::to_string(attrs.height) +
             (attrs.map_state == IsViewable ? " mapped" : " unmapped");
      if (attrs.map_state != IsViewable || t != title) continue;
      return X11WindowInfo{w, t, attrs.width, attrs.height};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return make_error("no mapped window titled \"" + title + "\" of process " + std::to_string(pid) +
                    " within the time limit; last seen: " + seen);
}

void X11Display::move_resize(unsigned long window, int x, int y, int width, int height) {
  Display* d = dpy(display_);
  XMoveResizeWindow(d, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // Waits until the server has handled the request before returning.
  XSync(d, False);
}

Status X11Display::send_delete_window(unsigned long window) {
  Display* d = dpy(display_);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  // ICCCM close request: the type is WM_PROTOCOLS, data.l[0] holds the WM_DELETE_WINDOW atom, and
  // data.l[1] holds the timestamp.
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask and no propagation, the event goes to the client that created the
  // window. A return of 0 means Xlib could not convert the event.
  if (XSendEvent(d, window, False, NoEventMask, &ev) == 0) return make_error("XSendEvent failed");
  // Sends the buffered request without waiting for the server.
  XFlush(d);
  return {};
}

}  // namespace qorn::e2e
