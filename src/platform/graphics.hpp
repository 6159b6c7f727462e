#pragma once
// What the machine offers for drawing.

namespace qorn::platform {

// True when a GPU render node is present (/dev/dri/renderD*). Without one,
// OpenGL is emulated on the CPU, and the web view's GL compositing costs
// start-up time and memory for nothing.
bool has_gpu_render_node();

}  // namespace qorn::platform
