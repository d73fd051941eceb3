// The X11 display path's screen image. Where the visual stores our pixels as they are (32 bits,
// 8-8-8 in the back buffer's order) the back buffer is the image, in shared memory where MIT-SHM
// works: a present copies nothing. Elsewhere (15, 16 and 30 bits) a present converts the changed
// box once, through per-channel tables. Plain XPutImage where MIT-SHM is missing or fails. At a
// scale above one the image is the scaled window's, and a present expands the box into blocks.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/common/window_screen.h"
#include "platform/x11/x11_state.h"

namespace {

// One channel's value in the visual's pixel, by its 8-bit value.
using ChannelTable = std::array<std::uint32_t, 256>;
struct ChannelTables {
  ChannelTable red{}, green{}, blue{};
};

ChannelTables g_tables;
// The pixels of an image that is neither shared nor the back buffer.
std::array<std::uint32_t, ScreenPixelCount> g_plain_pixels;

static_assert(offsetof(DrawingOutput, pixels) == 0, "the image's pixels begin the back buffer");

// NOTE: 0 and 255 become 0 and full scale exactly (0x3FF in ten bits, 0x1F in five), so black
// and green show as they are stored; values between round to the nearest step.
void FillTable(ChannelTable& table, unsigned long mask, int bytes, bool swap_bytes) {
  const int shift = std::countr_zero(mask);
  const std::uint32_t full = static_cast<std::uint32_t>(mask >> shift);
  for (std::uint32_t value = 0; value < 256; ++value) {
    const std::uint32_t pixel = ((value * full + 127) / 255) << shift;
    if (!swap_bytes) {
      table[value] = pixel;
    } else {
      table[value] = bytes == 4 ? __builtin_bswap32(pixel) : __builtin_bswap16(pixel);
    }
  }
}

bool SwapsBytes(const XImage& image) {
  return (image.byte_order == LSBFirst) != (std::endian::native == std::endian::little);
}

// Whether the visual's pixels are the back buffer's own: 0x..RRGGBB in 32 bits, native order.
bool StoresOurPixels(const XImage& image) {
  const Visual& v = *g_x11.visual;
  return image.bits_per_pixel == 32 && !SwapsBytes(image) && v.red_mask == 0xFF0000 &&
         v.green_mask == 0xFF00 && v.blue_mask == 0xFF &&
         image.bytes_per_line == ScreenWidth * static_cast<int>(sizeof(Pixel));
}

// A segment large enough for the image's rows, and for the whole back buffer where it is one.
std::size_t SegmentSize(const XImage& image) {
  const std::size_t rows = static_cast<std::size_t>(image.bytes_per_line) * image.height;
  return StoresOurPixels(image) ? std::max(rows, sizeof(DrawingOutput)) : rows;
}

// Has the server attach the segment; false where it cannot (a display on another machine, a
// server in another IPC namespace), which must never reach the user as a failed request.
bool AttachSegment(X11Screen& s) {
  s.segment.readOnly = False;
  const unsigned long mark = X11TrapErrors();
  XShmAttach(g_x11.display, &s.segment);
  return !X11RequestsFailed(mark);
}

void DropSharedImage(X11Screen& s) {
  s.image->data = nullptr;
  XDestroyImage(s.image);
  s.image = nullptr;
  s.segment = {};
}

// Shared memory for the image; false, with nothing attached, where the server cannot use it.
bool MakeSharedImage(X11Screen& s) {
  if (!XShmQueryExtension(g_x11.display)) return false;
  s.image =
      XShmCreateImage(g_x11.display, g_x11.visual, static_cast<unsigned>(g_x11.depth), ZPixmap,
                      nullptr, &s.segment, ScreenWidth * g_x11.scale, ScreenHeight * g_x11.scale);
  if (s.image == nullptr) return false;
  s.segment.shmid = shmget(IPC_PRIVATE, SegmentSize(*s.image), IPC_CREAT | 0600);
  void* address = s.segment.shmid >= 0 ? shmat(s.segment.shmid, nullptr, 0) : nullptr;
  const bool mapped = address != nullptr && address != reinterpret_cast<void*>(-1);
  if (mapped) s.segment.shmaddr = s.image->data = static_cast<char*>(address);
  // NOTE: marked for removal before the server hears of it: the segment goes when both ends
  // have detached, however the process ends, even where the server goes away during the
  // attach. Linux lets the server attach a segment so marked while this process holds it.
  if (s.segment.shmid >= 0) shmctl(s.segment.shmid, IPC_RMID, nullptr);
  const bool attached = mapped && AttachSegment(s);
  if (mapped && !attached) shmdt(address);
  if (!attached) DropSharedImage(s);
  return attached;
}

// A scaled image's pixels of our own, made with it, black until the first present, and a pixmap
// of its size.
// NOTE: Xlib splits an XPutImage into requests of at most 256 KB, between which the server
// shows the window to everyone: a box of 640S x 480S would show torn. The requests fill the
// pixmap instead, and one copy shows the box in the window.
bool MakeScaledPlainImage(X11Screen& s) {
  const int scale = g_x11.scale;
  s.image = XCreateImage(g_x11.display, g_x11.visual, static_cast<unsigned>(g_x11.depth), ZPixmap,
                         0, nullptr, ScreenWidth * scale, ScreenHeight * scale, 32, 0);
  if (s.image == nullptr) return false;
  s.own_pixels = std::calloc(static_cast<std::size_t>(s.image->bytes_per_line), s.image->height);
  s.image->data = static_cast<char*>(s.own_pixels);
  if (s.own_pixels != nullptr) {
    s.staging =
        XCreatePixmap(g_x11.display, g_x11.window, static_cast<unsigned>(s.image->width),
                      static_cast<unsigned>(s.image->height), static_cast<unsigned>(g_x11.depth));
    return true;
  }
  XDestroyImage(s.image);
  s.image = nullptr;
  return false;
}

// An image the client library sends in requests of its own: the back buffer's pixels where
// they fit the visual, else pixels of our own that each present converts into.
bool MakePlainImage(X11Screen& s) {
  if (g_x11.scale > 1) return MakeScaledPlainImage(s);
  char* data = reinterpret_cast<char*>(g_plain_pixels.data());
  s.image = XCreateImage(g_x11.display, g_x11.visual, static_cast<unsigned>(g_x11.depth), ZPixmap,
                         0, data, ScreenWidth, ScreenHeight, 32, 0);
  if (s.image == nullptr) return false;
  if (StoresOurPixels(*s.image))
    s.image->data = reinterpret_cast<char*>(g_back_buffer.pixels.data());
  return true;
}

void ChooseBackBuffer(X11Screen& s) {
  s.back_buffer_is_image = StoresOurPixels(*s.image);
  s.back_buffer = &g_back_buffer;
  if (s.back_buffer_is_image && s.shared) s.back_buffer = new (s.image->data) DrawingOutput;
  const int bytes = s.image->bits_per_pixel / 8;
  const bool swap = SwapsBytes(*s.image);
  FillTable(g_tables.red, g_x11.visual->red_mask, bytes, swap);
  FillTable(g_tables.green, g_x11.visual->green_mask, bytes, swap);
  FillTable(g_tables.blue, g_x11.visual->blue_mask, bytes, swap);
}

std::uint32_t Converted(Pixel pixel) {
  return g_tables.red[(pixel >> 16) & 0xFF] | g_tables.green[(pixel >> 8) & 0xFF] |
         g_tables.blue[pixel & 0xFF];
}

// The box of the back buffer into the image, in the visual's pixels.
template <typename Stored>
void Convert(const X11Screen& s, const PixelBox& box) {
  for (int row = box.top; row < box.bottom; ++row) {
    const Pixel* from = &s.back_buffer->pixels[row * ScreenWidth];
    auto* to = reinterpret_cast<Stored*>(s.image->data + row * s.image->bytes_per_line);
    for (int column = box.left; column < box.right; ++column) {
      to[column] = static_cast<Stored>(Converted(from[column]));
    }
  }
}

// The same into an image `scale` times the size, each pixel a scale x scale block: the first
// of its rows is written pixel by pixel, the others copied from it.
template <typename Stored>
void ConvertScaled(const X11Screen& s, const PixelBox& box, int scale) {
  const std::size_t bytes = static_cast<std::size_t>(box.right - box.left) * scale * sizeof(Stored);
  for (int row = box.top; row < box.bottom; ++row) {
    const Pixel* from = &s.back_buffer->pixels[row * ScreenWidth];
    char* first =
        s.image->data + static_cast<std::ptrdiff_t>(row) * scale * s.image->bytes_per_line;
    Stored* to = reinterpret_cast<Stored*>(first) + box.left * scale;
    for (int column = box.left; column < box.right; ++column) {
      const Stored value = static_cast<Stored>(Converted(from[column]));
      for (int i = 0; i < scale; ++i) *to++ = value;
    }
    char* blocks = first + static_cast<std::size_t>(box.left) * scale * sizeof(Stored);
    for (int i = 1; i < scale; ++i)
      std::memcpy(blocks + i * s.image->bytes_per_line, blocks, bytes);
  }
}

void ConvertBox(const X11Screen& s, const PixelBox& box) {
  const int scale = g_x11.scale;
  const int bits = s.image->bits_per_pixel;
  if (scale > 1 && bits == 32) ConvertScaled<std::uint32_t>(s, box, scale);
  if (scale > 1 && bits == 16) ConvertScaled<std::uint16_t>(s, box, scale);
  if (scale > 1 || s.back_buffer_is_image) return;
  if (bits == 32) Convert<std::uint32_t>(s, box);
  if (bits == 16) Convert<std::uint16_t>(s, box);
}

// Puts the box of the image into the window; returns once the server has the pixels, so that
// the next frame may write them again.
void Put(const X11Screen& s, const PixelBox& box) {
  const int scale = g_x11.scale;
  const unsigned width = static_cast<unsigned>((box.right - box.left) * scale);
  const unsigned height = static_cast<unsigned>((box.bottom - box.top) * scale);
  const int left = box.left * scale, top = box.top * scale;
  const int x = (s.x + box.left) * scale, y = (s.y + box.top) * scale;
  if (s.shared) {
    XShmPutImage(g_x11.display, g_x11.window, s.gc, s.image, left, top, x, y, width, height, False);
    // NOTE: the server reads the shared pixels when it gets to the request.
    XSync(g_x11.display, False);
  } else if (s.staging != 0) {
    XPutImage(g_x11.display, s.staging, s.gc, s.image, left, top, left, top, width, height);
    XCopyArea(g_x11.display, s.staging, g_x11.window, s.gc, left, top, width, height, x, y);
    XFlush(g_x11.display);
  } else {
    XPutImage(g_x11.display, g_x11.window, s.gc, s.image, left, top, x, y, width, height);
    XFlush(g_x11.display);
  }
}

}  // namespace

bool X11OpenImage() {
  X11Screen& s = g_x11.screen;
  s.shared = MakeSharedImage(s);
  if (!s.shared && !MakePlainImage(s)) return PlatformFail("cannot make an image of the screen");
  ChooseBackBuffer(s);
  // NOTE: no GraphicsExpose or NoExpose event after each copy from the staging pixmap.
  XGCValues values{};
  values.graphics_exposures = False;
  s.gc = XCreateGC(g_x11.display, g_x11.window, GCGraphicsExposures, &values);
  return true;
}

void X11ShowBox(PixelBox box) {
  const X11Screen& s = g_x11.screen;
  if (s.image == nullptr || box.Empty()) return;
  ConvertBox(s, box);
  Put(s, box);
}

void X11RepaintImage() {
  const X11Screen& s = g_x11.screen;
  if (s.image != nullptr) Put(s, WholeScreen);
}

namespace {

// Lets go of the image and its pixels; the rest of the screen stays.
void DropImage(X11Screen& s) {
  if (s.image && s.shared) {
    // NOTE: a lost server detached the segment as it ended; nothing waits for its answer.
    if (!g_x11.display_lost) {
      XShmDetach(g_x11.display, &s.segment);
      XSync(g_x11.display, False);
    }
    shmdt(s.segment.shmaddr);
  }
  if (s.image) {
    s.image->data = nullptr;  // ours, not Xlib's to free
    XDestroyImage(s.image);
  }
  std::free(s.own_pixels);
  if (s.staging != 0 && !g_x11.display_lost) XFreePixmap(g_x11.display, s.staging);
  s.image = nullptr, s.own_pixels = nullptr, s.staging = 0, s.shared = false, s.segment = {};
}

}  // namespace

// NOTE: the picture leaves an image that holds the back buffer for g_back_buffer first, and
// enters one that will hold it from there: its pixels, and the boxes that keep clears cheap.
bool X11RemakeImage() {
  X11Screen& s = g_x11.screen;
  if (s.back_buffer != &g_back_buffer) g_back_buffer = *s.back_buffer;
  s.back_buffer = &g_back_buffer;
  DropImage(s);
  s.shared = MakeSharedImage(s);
  if (!s.shared && !MakePlainImage(s)) {
    PlatformNote("cannot make an image of the screen at a scale of %d", g_x11.scale);
    return false;
  }
  ChooseBackBuffer(s);
  if (s.back_buffer != &g_back_buffer) *s.back_buffer = g_back_buffer;
  ConvertBox(s, WholeScreen);
  Put(s, WholeScreen);
  return true;
}

void X11CloseImage() {
  X11Screen& s = g_x11.screen;
  if (s.gc) XFreeGC(g_x11.display, s.gc);
  DropImage(s);
  s = {};
}
