#pragma once
// Routing one page call: plug-in commands pass the capability check and go
// to their plug-in; every other name goes to the program's command handler.

#include "shell/call_route.hpp"
#include "shell/shell.hpp"

namespace qorn::shell {

class AppCore;
class Window;

void dispatch_page_call(AppCore& core, const Window& window, PageCall call, Responder responder);

// The same with the caller spelt out; the window's page URL decides whether
// the origin is the application's.
void dispatch_call(AppCore& core, std::string_view window_label, std::string_view page_url, PageCall call,
                   Responder responder);

}  // namespace qorn::shell
