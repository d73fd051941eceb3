// Whether GL could run on a GPU at all, told from the device files and the X server's extensions
// alone, so that where it cannot, no GL driver is loaded just to learn that it is software.
#pragma once

// False only where GL is certainly a software rasteriser: no GPU device exists (no DRM node, no
// vendor device), or the X server offers no way to one (no DRI3 or DRI2, no NVIDIA GLX), as Xvfb,
// Xvnc and remote servers do. True means a GPU may serve; only a GL context can tell.
bool GlMayRunOnGpu(const char* video_driver);
