/*
 * Shows GTK file-chooser and message dialogs without blocking. Each show function builds its
 * dialog, parents it to the window that parent_window picks, and heap-allocates a Pending that
 * holds the completion callback as the "response" signal's user data. The response handler takes
 * that Pending over, reads the answer, destroys the dialog and then passes the answer to done. A
 * file dialog answers null when it is not accepted, a path text for one file, or an array of texts
 * when multiple selection was asked for. A message dialog answers true only for its OK button.
 */
#include "shell/plugins/dialog_gtk.hpp"

#include <memory>

#include "lib/support/debug_form.hpp"
#include "shell/gtk.hpp"

namespace qorn::shell {
namespace {

using Json = nlohmann::json;

// The application's window, so the dialog sits above it and is modal to it.
GtkWindow* parent_window() {
  // Visible toplevels that are transient for no other window are candidates, so other dialogs are
  // skipped. The active one wins, and otherwise the first candidate found is kept. The result is
  // null when none qualifies, and the dialog is then shown without a parent.
  GList* all = gtk_window_list_toplevels();
  GtkWindow* chosen = nullptr;
  for (GList* l = all; l != nullptr; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(w)) || gtk_window_get_transient_for(w) != nullptr) continue;
    if (chosen == nullptr || gtk_window_is_active(w)) chosen = w;
  }
  g_list_free(all);
  return chosen;
}

// Passed through the signal's user-data pointer; multiple tells the file handler whether to answer
// with a list or a single text.
struct Pending {
  DialogDone done;
  bool multiple;
};

std::string file_name_text(const char* name) { return path_text(std::filesystem::path(name)); }

void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  // Taking ownership here frees the Pending when the handler returns, on every path through it.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // Stays null for Cancel, for closing the window, for any other non-accept response, and when a
  // single selection yields no file name.
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (pending->multiple) {
      result = Json::array();
      // Each name in the list is freed after it is copied, then the list itself is freed.
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n != nullptr; n = n->next) {
        result.push_back(file_name_text(static_cast<const char*>(n->data)));
        g_free(n->data);
      }
      g_slist_free(names);
    } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      result = file_name_text(name);
      g_free(name);
    }
  }
  // The answer is already copied out of the chooser, so the dialog can go before done runs.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->done(std::move(result));
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // OK is the only button added, so closing the window by any other means yields false.
  pending->done(Json(response == GTK_RESPONSE_OK));
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // "png" becomes the pattern "*.png", while "*" stays as it is and matches any name.
      const std::string pattern = ext == "*" ? "*" : "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// An existing folder opens the chooser there. For a save, the path is split into a folder and a
// suggested name, so "/tmp/a.txt" opens "/tmp" with "a.txt" filled in. For an open, the file
// itself is preselected. A failed folder check counts as "not a folder".
void apply_default_path(GtkFileChooser* chooser, const FileDialogRequest& r) {
  if (!r.default_path) return;
  const std::filesystem::path p(*r.default_path);
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
  } else if (r.save) {
    if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  } else {
    gtk_file_chooser_set_filename(chooser, p.c_str());
  }
}

}  // namespace

void show_file_dialog(const FileDialogRequest& r, DialogDone done) {
  // Save takes precedence over directory; parse_file_dialog rejects a save that also asks for a
  // directory.
  const GtkFileChooserAction action = r.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = r.save ? "_Save" : r.directory ? "_Select" : "_Open";
  // An empty title is passed as null rather than as an empty string.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(r.title.empty() ? nullptr : r.title.c_str(), parent_window(), action,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, r.multiple ? TRUE : FALSE);
  gtk_file_chooser_set_create_folders(chooser, r.can_create_directories ? TRUE : FALSE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, r.filters);
  apply_default_path(chooser, r);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  auto* pending = new Pending{std::move(done), r.multiple};  // owned by the response handler
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pending);
  gtk_widget_show(dialog);
}

void show_message_dialog(const MessageRequest& r, DialogDone done) {
  const GtkMessageType type = r.kind == MessageRequest::Kind::error     ? GTK_MESSAGE_ERROR
                              : r.kind == MessageRequest::Kind::warning ? GTK_MESSAGE_WARNING
                                                                        : GTK_MESSAGE_INFO;
  // The "%s" format keeps any '%' in the page's message from being read as a format directive.
  GtkWidget* dialog = gtk_message_dialog_new(parent_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             r.message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), r.ok_label.empty() ? "_OK" : r.ok_label.c_str(), GTK_RESPONSE_OK);
  if (!r.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), r.title.c_str());
  auto* pending = new Pending{std::move(done), false};  // owned by the response handler
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace qorn::shell
