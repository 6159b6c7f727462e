/*
 * Builds one GTK top-level window around a WebKit web view and turns GTK and WebKit signals into
 * WindowEvents for the registered handlers. build installs the bridge script and a reply-capable
 * message handler, then connects every static callback with the raw Window pointer as user data.
 * Page messages are parsed against the bridge token and dispatched with a Responder that answers
 * through WebKit's reply object. Closing runs the close_requested handlers first; destruction
 * clears both widget pointers before the handlers and the core are told.
 */
#include "shell/window.hpp"

#include "lib/support/debug_form.hpp"
#include "lib/support/log.hpp"
#include "platform/graphics.hpp"
#include "shell/app_core.hpp"
#include "shell/bridge_script.hpp"
#include "shell/call_route.hpp"
#include "shell/dispatch.hpp"
#include "shell/responder_state.hpp"

namespace qorn::shell {
namespace {

WebKitSettings* make_settings(bool developer_extras) {
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_javascript(s, TRUE);
  webkit_settings_set_enable_developer_extras(s, developer_extras ? TRUE : FALSE);
  // Scripts may not open windows by themselves and swipe navigation is off, while local storage
  // and databases stay on.
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_enable_html5_local_storage(s, TRUE);
  webkit_settings_set_enable_html5_database(s, TRUE);
  // Measured under Xvfb (no GPU): with GL compositing the first paint came
  // after 1.6-1.9 s and the processes held 470 MB; without, 0.7-0.9 s and
  // 380 MB. With a GPU, WebKit's own choice stands.
  if (!platform::has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return s;
}

// The page's answer goes back through the reply object WebKit gave us;
// both it and the JavaScript context it belongs to are held until then.
Responder reply_responder(WebKitScriptMessageReply* reply, JSCContext* context) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  // The callback answers once, as a string value or an error message, and only then drops the two
  // references taken above.
  return make_responder([reply, context](bool ok, std::string text) {
    if (ok) {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, utf8_lossy(text).c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

}  // namespace

std::shared_ptr<Window> Window::create(const std::shared_ptr<AppCore>& core, const WindowConfig& config,
                                       const WebViewSetup& setup) {
  // The constructor is private, so the Window is made with new and wrapped here; the shared_ptr is
  // what lets on_destroyed keep itself alive later.
  auto w = std::shared_ptr<Window>(new Window(core, std::string(config.label)));
  w->build(config, setup);
  return w;
}

Window::~Window() = default;

void Window::build(const WindowConfig& config, const WebViewSetup& setup) {
  bridge_token_ = setup.bridge_token;
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(setup.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // Messages only arrive with a reply object because the handler is registered with reply; the
  // detail in the signal name below picks which handler's messages reach on_message.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandlerName, nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::qorn", G_CALLBACK(on_message), this);

  WebKitSettings* settings = make_settings(setup.developer_extras);
  // The context, content manager, settings and automation flag are all given while the view is
  // constructed rather than set on it afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.web_context, "user-content-manager",
                                       ucm, "settings", settings, "is-controlled-by-automation",
                                       setup.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // The settings and the content manager are now held by the view, so the creation references are
  // dropped.
  g_object_unref(ucm);  // the view holds it now

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(config.title).c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  gtk_window_set_resizable(window_, config.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window_, config.decorations ? TRUE : FALSE);
  gtk_window_set_deletable(window_, config.closable ? TRUE : FALSE);
  gtk_window_set_keep_above(window_, config.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar ? TRUE : FALSE);
  // Focus is always accepted; config.focus decides only whether the window takes focus when it is
  // mapped.
  gtk_window_set_accept_focus(window_, TRUE);
  gtk_window_set_focus_on_map(window_, config.focus ? TRUE : FALSE);
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (config.maximized) gtk_window_maximize(window_);
  if (config.fullscreen) gtk_window_fullscreen(window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // The view is shown now; a window built with visible false stays unmapped until show() is
  // called.
  gtk_widget_show(GTK_WIDGET(view_));
  if (!config.visible) return;
  show();
}

void Window::show() {
  if (window_ == nullptr) return;
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

std::string Window::title() const {
  if (window_ == nullptr) return {};
  const char* t = gtk_window_get_title(window_);
  return t != nullptr ? t : "";
}

std::string Window::page_url() const {
  if (view_ == nullptr) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

void Window::add_handler(std::function<void(const WindowEvent&)> handler) { handlers_.push_back(std::move(handler)); }

void Window::load(const std::string& url) {
  if (view_ != nullptr) webkit_web_view_load_uri(view_, url.c_str());
}

void Window::evaluate(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void Window::send(WindowEventKind kind) {
  // Ordinary events carry a no-op hold callback; holding only has an effect for close_requested.
  const WindowEvent event{kind, [] {}};
  // A handler may add handlers; iterate over a copy.
  const auto handlers = handlers_;
  for (const auto& h : handlers) h(event);
}

// One handler calling the hold callback is enough, and every handler still runs: with three
// handlers where only the second holds, all three are called and the result is true.
bool Window::send_close_requested() {
  bool held = false;
  const WindowEvent event{WindowEventKind::close_requested, [&held] { held = true; }};
  const auto handlers = handlers_;
  for (const auto& h : handlers) h(event);
  return held;
}

void Window::request_close() {
  if (window_ == nullptr) return;
  // gtk_widget_destroy emits "destroy", which reaches on_destroyed through on_destroy.
  if (!send_close_requested()) gtk_widget_destroy(GTK_WIDGET(window_));
}

void Window::on_destroyed() {
  const auto keep = shared_from_this();  // removal below drops the core's reference
  // Clearing the pointers first means handlers reacting to destroyed see gtk_window() and
  // web_view() as null, and load, evaluate and show turn into no-ops.
  window_ = nullptr;
  view_ = nullptr;
  send(WindowEventKind::destroyed);
  if (auto core = core_.lock()) {
    core->events().forget_window(label_);
    core->remove_window(this);
    // Quits only a running main loop, and only once no window is left in the core.
    if (core->windows().empty() && gtk_main_level() > 0) gtk_main_quit();
  }
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // TRUE stops GTK's default handling, so a held close leaves the window; FALSE lets GTK destroy
  // it, which then arrives in on_destroy.
  return static_cast<Window*>(self)->send_close_requested() ? TRUE : FALSE;
}

void Window::on_destroy(GtkWidget*, gpointer self) { static_cast<Window*>(self)->on_destroyed(); }

gboolean Window::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* w = static_cast<Window*>(self);
  const bool resized = event->width != w->last_width_ || event->height != w->last_height_;
  // The first configure event is never a move because placed_ is still false, but it counts as a
  // resize unless its size is 0 by 0; afterwards, a new position alone sends moved without
  // resized.
  const bool moved = w->placed_ && (event->x != w->last_x_ || event->y != w->last_y_);
  w->last_width_ = event->width;
  w->last_height_ = event->height;
  w->last_x_ = event->x;
  w->last_y_ = event->y;
  w->placed_ = true;
  if (resized) w->send(WindowEventKind::resized);
  if (moved) w->send(WindowEventKind::moved);
  return FALSE;
}

gboolean Window::on_focus(GtkWidget*, GdkEventFocus*, gpointer self) {
  // Both focus-in and focus-out are connected here, so gaining and losing focus send the same
  // focused event.
  static_cast<Window*>(self)->send(WindowEventKind::focused);
  return FALSE;
}

void Window::on_scale_factor(GObject*, GParamSpec*, gpointer self) {
  static_cast<Window*>(self)->send(WindowEventKind::scale_factor_changed);
}

// The page's own request to close takes the same path as the title bar's button, so handlers can
// hold it back too.
void Window::on_view_close(WebKitWebView*, gpointer self) { static_cast<Window*>(self)->request_close(); }

void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the callbacks of the old page are gone with it.
    if (auto core = w->core_.lock()) core->events().forget_window(w->label_);
  }
  if (event == WEBKIT_LOAD_FINISHED) log::get(log::lib)->debug("window {} loaded {}", w->label_, w->page_url());
}

gboolean Window::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* w = static_cast<Window*>(self);
  auto core = w->core_.lock();
  // With the core gone the message is left unhandled; every other path returns TRUE after a reply
  // has been arranged.
  if (!core) return FALSE;
  const Responder responder = reply_responder(reply, jsc_value_get_context(value));
  std::string text;
  // A message that is not a string leaves the text empty, and parse_page_message then decides on
  // that.
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s != nullptr ? s : "";
    g_free(s);
  }
  auto call = parse_page_message(text, w->bridge_token_);
  if (!call) {
    // A message that does not parse against this window's token is rejected at once and never
    // dispatched.
    responder.reject(call.error());
    return TRUE;
  }
  dispatch_page_call(*core, *w, std::move(*call), responder);
  return TRUE;
}

}  // namespace qorn::shell
