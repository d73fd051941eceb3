// The screen on X desktops SDL has no window framebuffer for: our own XImage in the window's
// visual, each pixel put together from per-channel tables, and shown with MIT-SHM where the
// server offers it (else with plain XPutImage).
#include "platform/sdl/platform_sdl_x11_image.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/sdl/platform_sdl_x11.h"

namespace {

// One channel's value in the visual's pixel, by its 8-bit value.
using ChannelTable = std::array<std::uint32_t, 256>;

struct X11Image {
  Display* display = nullptr;
  ::Window window = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  bool shared = false;
  XShmSegmentInfo segment{};
  ChannelTable red{}, green{}, blue{};
};

X11Image g_image;
// The pixels of an image without shared memory.
std::array<std::uint32_t, ScreenPixelCount> g_plain_pixels;

struct Channel {
  int shift = 0, bits = 0;
};

// Where a channel mask sits and how wide it is; no bits where it is not one run of ones.
Channel ChannelOf(unsigned long mask) {
  if (mask == 0 || mask > 0xFFFFFFFFul) return {};
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  if ((mask >> shift) != (1ul << bits) - 1) return {};
  return {shift, bits};
}

// NOTE: 0 and 255 become 0 and full scale exactly (0x3FF in ten bits), so black and green
// show as they are stored; values between round to the nearest step.
void FillTable(ChannelTable& table, unsigned long mask, bool swap_bytes) {
  const Channel channel = ChannelOf(mask);
  const std::uint32_t full = (1u << channel.bits) - 1;
  for (std::uint32_t value = 0; value < 256; ++value) {
    const std::uint32_t pixel = ((value * full + 127) / 255) << channel.shift;
    table[value] = swap_bytes ? __builtin_bswap32(pixel) : pixel;
  }
}

// Whether every channel of the visual is one run of 8 to 16 bits.
bool ChannelsFit(const Visual& visual) {
  for (const unsigned long mask : {visual.red_mask, visual.green_mask, visual.blue_mask}) {
    const Channel channel = ChannelOf(mask);
    if (channel.bits < 8 || channel.bits > 16) return false;
  }
  return true;
}

int BitsPerPixel(Display* display, int depth) {
  int count = 0, bits = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats) XFree(formats);
  return bits;
}

// Shared memory for the image; false, with nothing attached, where the server cannot use it
// (a display on another machine).
bool AttachSharedImage(X11Image& x, Visual* visual, int depth) {
  if (!XShmQueryExtension(x.display)) return false;
  x.image = XShmCreateImage(x.display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                            &x.segment, ScreenWidth, ScreenHeight);
  if (x.image == nullptr) return false;
  x.segment.shmid = shmget(
      IPC_PRIVATE,
      static_cast<std::size_t>(x.image->bytes_per_line) * static_cast<std::size_t>(x.image->height),
      IPC_CREAT | 0600);
  void* address = x.segment.shmid >= 0 ? shmat(x.segment.shmid, nullptr, 0) : nullptr;
  bool attached = false;
  if (address != nullptr && address != reinterpret_cast<void*>(-1)) {
    x.segment.shmaddr = x.image->data = static_cast<char*>(address);
    x.segment.readOnly = False;
    const unsigned long mark = TrapXErrors(x.display);
    XShmAttach(x.display, &x.segment);
    attached = !XRequestsFailed(x.display, mark);
    if (!attached) shmdt(address);
  }
  // NOTE: marked for removal at once: the segment goes when both ends have detached, however
  // the process ends.
  if (x.segment.shmid >= 0) shmctl(x.segment.shmid, IPC_RMID, nullptr);
  if (!attached) {
    x.image->data = nullptr;
    XDestroyImage(x.image);
    x.image = nullptr;
    x.segment = {};
  }
  return attached;
}

}  // namespace

bool OnlyOwnImageShowsDesktop() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int screen = DefaultScreen(display);
  const int depth = DefaultDepth(display, screen);
  XVisualInfo info{};
  const bool fits = depth != 24 && depth != 32 && BitsPerPixel(display, depth) == 32 &&
                    XMatchVisualInfo(display, screen, depth, TrueColor, &info) &&
                    ChannelsFit(*info.visual);
  XCloseDisplay(display);
  return fits;
}

bool OpenX11Image(SDL_Window* window) {
  CloseX11Image();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  X11Image& x = g_image;
  x.display = info.info.x11.display;
  x.window = info.info.x11.window;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(x.display, x.window, &attributes) ||
      attributes.visual->c_class != TrueColor || !ChannelsFit(*attributes.visual) ||
      BitsPerPixel(x.display, attributes.depth) != 32) {
    x = {};
    return false;
  }
  x.shared = AttachSharedImage(x, attributes.visual, attributes.depth);
  if (!x.shared) {
    x.image = XCreateImage(x.display, attributes.visual, static_cast<unsigned>(attributes.depth),
                           ZPixmap, 0, reinterpret_cast<char*>(g_plain_pixels.data()), ScreenWidth,
                           ScreenHeight, 32, ScreenWidth * sizeof(std::uint32_t));
  }
  if (x.image == nullptr || x.image->bits_per_pixel != 32) {
    CloseX11Image();
    return false;
  }
  const bool swap_bytes =
      (x.image->byte_order == LSBFirst) != (std::endian::native == std::endian::little);
  FillTable(x.red, attributes.visual->red_mask, swap_bytes);
  FillTable(x.green, attributes.visual->green_mask, swap_bytes);
  FillTable(x.blue, attributes.visual->blue_mask, swap_bytes);
  x.gc = XCreateGC(x.display, x.window, 0, nullptr);
  return true;
}

void ShowOnX11Image(const DrawingOutput& back_buffer, PixelBox box, int x, int y) {
  X11Image& image = g_image;
  if (image.image == nullptr || box.Empty()) return;
  for (int row = box.top; row < box.bottom; ++row) {
    const Pixel* from = &back_buffer.pixels[row * ScreenWidth];
    auto* to =
        reinterpret_cast<std::uint32_t*>(image.image->data + row * image.image->bytes_per_line);
    for (int column = box.left; column < box.right; ++column) {
      const Pixel pixel = from[column];
      to[column] = image.red[(pixel >> 16) & 0xFF] | image.green[(pixel >> 8) & 0xFF] |
                   image.blue[pixel & 0xFF];
    }
  }
  const unsigned width = static_cast<unsigned>(box.right - box.left);
  const unsigned height = static_cast<unsigned>(box.bottom - box.top);
  if (image.shared) {
    XShmPutImage(image.display, image.window, image.gc, image.image, box.left, box.top,
                 x + box.left, y + box.top, width, height, False);
    // NOTE: the server reads the shared pixels when it gets to the request; the next present
    // must not write them before.
    XSync(image.display, False);
  } else {
    XPutImage(image.display, image.window, image.gc, image.image, box.left, box.top, x + box.left,
              y + box.top, width, height);
    XFlush(image.display);
  }
}

void CloseX11Image() {
  X11Image& x = g_image;
  if (x.gc) XFreeGC(x.display, x.gc);
  if (x.image) {
    if (x.shared) {
      XShmDetach(x.display, &x.segment);
      XSync(x.display, False);
      shmdt(x.segment.shmaddr);
    }
    x.image->data = nullptr;  // ours, not Xlib's to free
    XDestroyImage(x.image);
  }
  x = {};
}
