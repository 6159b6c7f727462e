#pragma once
// The GTK main thread: the one thread that touches GTK and WebKit objects.
// Other threads hand it work through the default GLib main context.

#include <functional>

namespace qorn::shell {

// Records the calling thread as the main thread (done by Builder::run).
void mark_main_thread();
bool on_main_thread();

// Queues `fn` to run on the main thread from its event loop; never runs it
// in place, so callers holding state are not re-entered.
void post_to_main(std::function<void()> fn);

// Runs `fn` now when already on the main thread, else queues it.
void run_on_main(std::function<void()> fn);

}  // namespace qorn::shell
