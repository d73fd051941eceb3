// The SDL backend's look at the device files: DRM nodes under /dev/dri, and the device files
// of the one vendor driver that works without them.
#include "platform/sdl/platform_sdl_gpu.h"

#include <filesystem>
#include <system_error>

namespace {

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

}  // namespace

bool MachineMayHaveGpu() {
  std::error_code error;
  for (const char* device : kVendorDevices) {
    if (std::filesystem::exists(device, error)) return true;
  }
  return HasDrmNode();
}
