#pragma once

namespace qorn {

// Builds and runs the application; returns when the event loop ends.
void run();

}  // namespace qorn
