#pragma once
// One top-level window with its web view, the page bridge attached, and the
// window events mapped to WindowEvent. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/gtk.hpp"
#include "shell/shell.hpp"

namespace qorn::shell {

class AppCore;

struct WebViewSetup {
  WebKitWebContext* web_context = nullptr;
  std::string bridge_script;
  // The token every call from bridge_script carries.
  std::string bridge_token;
  // Made for WebKitWebDriver: the view is controlled by automation.
  bool automation = false;
  bool developer_extras = false;
};

class Window : public std::enable_shared_from_this<Window> {
 public:
  static std::shared_ptr<Window> create(const std::shared_ptr<AppCore>& core, const WindowConfig& config,
                                        const WebViewSetup& setup);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  // Null once the window is gone.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  std::string title() const;
  // The URL of the page now shown (the top frame's).
  std::string page_url() const;

  void add_handler(std::function<void(const WindowEvent&)> handler);
  void load(const std::string& url);
  void evaluate(const std::string& script);
  void show();

  // The close path of the title bar's button and of the view's own "close":
  // the handlers may hold it back; otherwise the window is destroyed.
  void request_close();

 private:
  Window(std::weak_ptr<AppCore> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}
  void build(const WindowConfig& config, const WebViewSetup& setup);
  // True when a handler held the close back.
  bool send_close_requested();
  void send(WindowEventKind kind);
  void on_destroyed();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus*, gpointer self);
  static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);

  std::weak_ptr<AppCore> core_;
  std::string label_;
  std::string bridge_token_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<std::function<void(const WindowEvent&)>> handlers_;
  int last_width_ = 0, last_height_ = 0, last_x_ = 0, last_y_ = 0;
  bool placed_ = false;
};

}  // namespace qorn::shell
