/*
 * Builds the application's WebKit web context and can open it to WebDriver automation.
 * create_web_context picks a persistent or ephemeral data manager, sets the cache model and
 * registers the asset protocol when a table is given. allow_automation marks the context
 * automatable; when a session starts, the handlers below describe the application to it and answer
 * its view requests, all through the one AutomationHooks pointer passed along as user data.
 */
#include "shell/web_context.hpp"

#include "lib/support/log.hpp"
#include "shell/asset_protocol.hpp"

namespace qorn::shell {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* hooks = static_cast<AutomationHooks*>(data);
  WebKitWebView* view = hooks->main_view ? hooks->main_view() : nullptr;
  // Returns null, after logging, both when no main_view callback is set and when it yields no
  // view.
  if (view == nullptr) log::get(log::lib)->error("automation: no main window to hand to the session");
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* hooks = static_cast<AutomationHooks*>(data);
  // The session gets the info object from the setter, so our own reference is dropped right after.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, hooks->name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(hooks->major), static_cast<guint64>(hooks->minor),
                                      static_cast<guint64>(hooks->micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), hooks);
  log::get(log::lib)->info("automation session started");
}

}  // namespace

WebKitWebContext* create_web_context(const WebContextOptions& options) {
  WebKitWebsiteDataManager* data = nullptr;
  if (options.data_dir) {
    const std::string base = options.data_dir->string();
    // Without an explicit cache folder the cache goes under the data folder: data_dir /d gives
    // /d/cache.
    const std::string cache = options.cache_dir ? options.cache_dir->string() : base + "/cache";
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds the manager now, so the reference from the constructor call is released.
  g_object_unref(data);
  // One page that stays loaded: large in-memory caches of past pages buy
  // nothing but resident memory.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (options.assets != nullptr) register_asset_protocol(context, *options.assets);
  return context;
}

void allow_automation(WebKitWebContext* context, AutomationHooks* hooks) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), hooks);
}

}  // namespace qorn::shell
