// Whether the machine has a GPU device at all, told from the device files alone, so that a
// machine without one never loads a GL driver just to learn that it is software.
#pragma once

// False only where no GPU device exists (no DRM node, no vendor device): GL is then certainly a
// software rasteriser. True means a GPU may exist; only a GL context can tell.
bool MachineMayHaveGpu();
