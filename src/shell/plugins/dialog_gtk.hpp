#pragma once
// The dialogs themselves, on GTK. Main thread only; `done` is called once, on
// the main thread, when the user has answered.

#include <functional>

#include <nlohmann/json.hpp>

#include "lib/support/result.hpp"
#include "shell/plugins/dialog_request.hpp"

namespace qorn::shell {

using DialogDone = std::function<void(Result<nlohmann::json>)>;

// GTK's folder chooser for a directory request, its file chooser otherwise.
void show_file_dialog(const FileDialogRequest& request, DialogDone done);
void show_message_dialog(const MessageRequest& request, DialogDone done);

}  // namespace qorn::shell
