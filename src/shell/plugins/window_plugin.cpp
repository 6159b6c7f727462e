// The window plug-in: read-only questions about a window, plus the
// title bar's maximise toggle. Sizes and positions are physical pixels.
#include <fmt/format.h>

#include "shell/app_core.hpp"
#include "shell/gtk.hpp"
#include "shell/plugins/core_plugins.hpp"
#include "shell/window.hpp"

namespace qorn::shell {
namespace {

using nlohmann::json;

// Turns GDK's logical units into physical pixels by multiplying by the integer scale factor; for
// example, a width of 800 at scale 2 is reported as 1600.
json size_json(int w, int h, int scale) { return {{"width", w * scale}, {"height", h * scale}}; }
json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

// The name is the monitor's model text, or null when GDK has none. Geometry and work area are both
// multiplied by this monitor's own scale factor, not the window's.
json monitor_json(GdkMonitor* m) {
  GdkRectangle geo{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  const int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return {{"name", model != nullptr ? json(model) : json(nullptr)},
          {"size", size_json(geo.width, geo.height, scale)},
          {"position", position_json(geo.x, geo.y, scale)},
          {"workArea",
           {{"position", position_json(work.x, work.y, scale)}, {"size", size_json(work.width, work.height, scale)}}},
          {"scaleFactor", scale}};
}

// A widget that has no GdkWindow yet gives state 0, so every flag tested against it reads as
// clear.
GdkWindowState window_state(GtkWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  return gw != nullptr ? gdk_window_get_state(gw) : static_cast<GdkWindowState>(0);
}

class WindowPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }

  // Commands that need no window are answered first. Every other command needs a window, chosen by
  // the optional label argument or else the calling window. The method returns false only for a
  // command name this plug-in does not handle.
  bool handle(PluginCall& call) override {
    const auto& c = call.command;
    if (c == "get_all_windows") {
      json labels = json::array();
      for (const auto& w : call.app.core()->windows()) labels.push_back(w->label());
      call.responder.resolve(labels);
      return true;
    }
    if (c == "available_monitors") {
      json all = json::array();
      GdkDisplay* display = gdk_display_get_default();
      // Without a default display the loop never runs, and the answer is an empty list.
      for (int i = 0; display != nullptr && i < gdk_display_get_n_monitors(display); ++i) {
        all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      }
      call.responder.resolve(all);
      return true;
    }
    if (c == "primary_monitor") {
      GdkDisplay* display = gdk_display_get_default();
      GdkMonitor* m = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
      // Falls back to the first monitor when none is marked primary. Null is returned only when
      // there is no display or no monitor.
      if (m == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0) {
        m = gdk_display_get_monitor(display, 0);
      }
      call.responder.resolve(m != nullptr ? monitor_json(m) : json(nullptr));
      return true;
    }
    if (c == "cursor_position") {
      GdkDisplay* display = gdk_display_get_default();
      GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
      if (pointer == nullptr) {
        call.responder.reject("no pointer device");
        return true;
      }
      int x = 0, y = 0;
      // The screen output is not wanted. Scale 1 leaves GDK's coordinates as they are, with no
      // multiplying.
      gdk_device_get_position(pointer, nullptr, &x, &y);
      call.responder.resolve(position_json(x, y, 1));
      return true;
    }

    // A label that is present but not a text rejects the call. An absent or null label means the
    // calling window.
    auto label = optional_json_arg<std::string>(call.args, call.command, "label");
    if (!label) {
      call.responder.reject(label.error());
      return true;
    }
    const std::string which = label->value_or(call.window_label);
    auto window = call.app.core()->window(which);
    GtkWindow* gw = window ? window->gtk_window() : nullptr;
    // A command this plug-in does not know still returns false here, so an unknown name is never
    // reported as a missing window.
    if (gw == nullptr) {
      if (!offers(c)) return false;
      call.responder.reject(fmt::format("window not found: {}", which));
      return true;
    }
    auto value = query(c, *window, gw);
    // query gives nullopt only for names it does not answer, and these become false.
    if (!value) return false;
    call.responder.resolve(*value);
    return true;
  }

 private:
  // Must list exactly the names that query answers. A name answered by query but missing here
  // would return false, instead of "window not found", when its window is absent.
  static bool offers(std::string_view c) {
    static const std::vector<std::string_view> names{"title",          "inner_size",      "outer_size",
                                                     "inner_position", "outer_position",  "scale_factor",
                                                     "is_focused",     "is_maximized",    "is_minimized",
                                                     "is_fullscreen",  "is_resizable",    "is_decorated",
                                                     "is_visible",     "is_closable",     "is_maximizable",
                                                     "is_minimizable", "is_enabled",      "is_always_on_top",
                                                     "theme",          "current_monitor", "internal_toggle_maximize"};
    return std::find(names.begin(), names.end(), c) != names.end();
  }

  // gdk is null before the widget is realised. The outer and inner geometry answers then fall back
  // to zero rectangles and positions.
  static std::optional<json> query(std::string_view c, const Window& window, GtkWindow* gw) {
    GtkWidget* widget = GTK_WIDGET(gw);
    const int scale = gtk_widget_get_scale_factor(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    const GdkWindowState state = window_state(gw);
    if (c == "title") return json(window.title());
    if (c == "inner_size") {
      int w = 0, h = 0;
      gtk_window_get_size(gw, &w, &h);
      return size_json(w, h, scale);
    }
    // Frame extents include the window decorations. Both answers come from one rectangle, scaled
    // like the inner size.
    if (c == "outer_size" || c == "outer_position") {
      GdkRectangle frame{};
      if (gdk != nullptr) gdk_window_get_frame_extents(gdk, &frame);
      return c == "outer_size" ? size_json(frame.width, frame.height, scale) : position_json(frame.x, frame.y, scale);
    }
    if (c == "inner_position") {
      int x = 0, y = 0;
      if (gdk != nullptr) gdk_window_get_origin(gdk, &x, &y);
      return position_json(x, y, scale);
    }
    // Sent as a floating-point number, though GTK's factor is an integer.
    if (c == "scale_factor") return json(static_cast<double>(scale));
    if (c == "is_focused") return json(gtk_window_is_active(gw) == TRUE);
    if (c == "is_maximized") return json(gtk_window_is_maximized(gw) == TRUE);
    if (c == "is_minimized") return json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (c == "is_fullscreen") return json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    // Maximizable follows resizability, in step with internal_toggle_maximize, which leaves a
    // fixed-size window alone. Minimizable is always true.
    if (c == "is_resizable" || c == "is_maximizable") return json(gtk_window_get_resizable(gw) == TRUE);
    if (c == "is_minimizable") return json(true);
    if (c == "is_decorated") return json(gtk_window_get_decorated(gw) == TRUE);
    if (c == "is_visible") return json(gtk_widget_is_visible(widget) == TRUE);
    if (c == "is_closable") return json(gtk_window_get_deletable(gw) == TRUE);
    if (c == "is_enabled") return json(gtk_widget_get_sensitive(widget) == TRUE);
    if (c == "is_always_on_top") return json((state & GDK_WINDOW_STATE_ABOVE) != 0);
    // Dark when the settings ask for a dark theme, or when the theme name contains the lower-case
    // text "dark". g_object_get hands back a copy of the name, which g_free releases.
    if (c == "theme") {
      gboolean dark = FALSE;
      gchar* theme_name = nullptr;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name",
                   &theme_name, nullptr);
      const bool named_dark = theme_name != nullptr && g_strrstr(theme_name, "dark") != nullptr;
      g_free(theme_name);
      return json(dark == TRUE || named_dark ? "dark" : "light");
    }
    if (c == "current_monitor") {
      GdkDisplay* display = gdk_display_get_default();
      GdkMonitor* m = display != nullptr && gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
      return m != nullptr ? monitor_json(m) : json(nullptr);
    }
    // Toggles between maximised and restored. A window that is not resizable is left as it is, and
    // the answer is null either way.
    if (c == "internal_toggle_maximize") {
      if (gtk_window_get_resizable(gw) == TRUE) {
        if (gtk_window_is_maximized(gw) == TRUE) {
          gtk_window_unmaximize(gw);
        } else {
          gtk_window_maximize(gw);
        }
      }
      return json(nullptr);
    }
    return std::nullopt;
  }
};

}  // namespace

// Each call gives a new, separate plug-in instance.
std::unique_ptr<Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace qorn::shell
