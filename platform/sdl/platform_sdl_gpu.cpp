// The X11 path's look at the device files (DRM nodes under /dev/dri, and the device files
// of the one vendor driver that works without them) and at the X server's GL extensions.
#include "platform/sdl/platform_sdl_gpu.h"

#include <X11/Xlib.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The extensions through which a client's GL reaches a GPU on an X server.
constexpr const char* kGpuExtensions[] = {"DRI3", "DRI2", "NV-GLX"};

// NVIDIA's own driver renders through these even without its DRM module loaded.
constexpr const char* kVendorDevices[] = {"/dev/nvidiactl", "/dev/nvidia0"};

// Any render node (renderD*) or display card (card*): what a GL driver would open.
bool HasDrmNode() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") || name.starts_with("card")) return true;
  }
  return false;
}

bool MachineMayHaveGpu() {
  std::error_code error;
  for (const char* device : kVendorDevices) {
    if (std::filesystem::exists(device, error)) return true;
  }
  return HasDrmNode();
}

bool XServerMayRenderOnGpu() {
  // NOTE: a connection of our own: SDL's is reachable only through a window, which must not
  // exist yet when the answer decides what kind of window it is.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return true;  // cannot tell
  bool offered = false;
  int opcode = 0, event = 0, error = 0;
  for (const char* extension : kGpuExtensions) {
    offered = offered || XQueryExtension(display, extension, &opcode, &event, &error);
  }
  XCloseDisplay(display);
  return offered;
}

}  // namespace

bool GlMayRunOnGpu(const char* video_driver) {
  const bool x11 = std::strcmp(video_driver, "x11") == 0;
  return MachineMayHaveGpu() && (!x11 || XServerMayRenderOnGpu());
}
