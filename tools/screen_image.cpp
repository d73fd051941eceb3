// Screens as RGB bytes, PNG files (libpng, without filtering and at zlib's default level: on
// pictures that are almost all black that is both the fastest and the smallest choice), and
// lossless animated WebP (libwebp's animation encoder).
#include "tools/screen_image.h"

#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>

namespace {

constexpr int MaxPaletteColours = 256;

// The screen's distinct colours, in order of first appearance; `count` is 0 when it has more
// than MaxPaletteColours.
struct Palette {
  std::array<Pixel, MaxPaletteColours> colours{};
  int count = 0;
};

// The palette index of `pixel`, or -1. The last hit is tried first: runs are long.
int FindColour(const Palette& palette, Pixel pixel, int& last) {
  if (last < palette.count && palette.colours[last] == pixel) return last;
  for (int i = 0; i < palette.count; ++i) {
    if (palette.colours[i] == pixel) return last = i;
  }
  return -1;
}

Palette CollectPalette(std::span<const Pixel> screen) {
  Palette palette;
  int last = 0;
  for (Pixel pixel : screen) {
    if (FindColour(palette, pixel, last) >= 0) continue;
    if (palette.count == MaxPaletteColours) return {};
    palette.colours[palette.count++] = pixel;
  }
  return palette;
}

// The smallest PNG bit depth that can index `count` colours.
int PaletteDepth(int count) {
  for (int depth : {1, 2, 4}) {
    if (count <= 1 << depth) return depth;
  }
  return 8;
}

// What libpng's callbacks need: where the bytes go, and where to jump with a reason.
struct PngSink {
  FileBytes* out;
  std::jmp_buf failed;
  char reason[96];
};

void AppendBytes(png_structp png, png_bytep bytes, png_size_t size) {
  auto& sink = *static_cast<PngSink*>(png_get_io_ptr(png));
  sink.out->insert(sink.out->end(), bytes, bytes + size);
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto& sink = *static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink.reason, sizeof sink.reason, "%s", message);
  std::longjmp(sink.failed, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void DeclarePalette(png_structp png, png_infop info, const Palette& palette) {
  std::array<png_color, MaxPaletteColours> entries{};
  for (int i = 0; i < palette.count; ++i) {
    const Pixel c = palette.colours[i];
    entries[i] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                  static_cast<png_byte>(c)};
  }
  png_set_IHDR(png, info, ScreenWidth, ScreenHeight, PaletteDepth(palette.count),
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, entries.data(), palette.count);
}

// One row for libpng: palette indices a byte each (libpng packs them), or RGB triples.
void FillRow(std::span<const Pixel> row, const Palette& palette, png_bytep out) {
  int last = 0;
  for (Pixel pixel : row) {
    if (palette.count > 0) {
      *out++ = static_cast<png_byte>(FindColour(palette, pixel, last));
    } else {
      *out++ = static_cast<png_byte>(pixel >> 16);
      *out++ = static_cast<png_byte>(pixel >> 8);
      *out++ = static_cast<png_byte>(pixel);
    }
  }
}

// NOTE: only trivially destructible objects live in here, since libpng's errors longjmp out.
bool WritePngRows(png_structp png, png_infop info, std::span<const Pixel> screen,
                  const Palette& palette, png_bytep row, PngSink& sink) {
  if (setjmp(sink.failed) != 0) return false;
  png_set_write_fn(png, &sink, AppendBytes, nullptr);
  if (palette.count > 0) {
    DeclarePalette(png, info, palette);
  } else {
    png_set_IHDR(png, info, ScreenWidth, ScreenHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  }
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  png_set_packing(png);
  for (int y = 0; y < ScreenHeight; ++y) {
    FillRow(screen.subspan(y * ScreenWidth, ScreenWidth), palette, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

std::string EncodePng(std::span<const Pixel> screen, FileBytes& png) {
  png.clear();
  const Palette palette = CollectPalette(screen);
  std::array<png_byte, ScreenWidth * 3> row{};
  PngSink sink{&png, {}, "out of memory"};
  png_structp writer =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  const bool written =
      info != nullptr && WritePngRows(writer, info, screen, palette, row.data(), sink);
  png_destroy_write_struct(&writer, &info);
  return written ? "" : sink.reason;
}

struct WebpAnimation {
  WebPAnimEncoder* encoder = nullptr;
  WebPConfig config{};
  WebPPicture frame{};
  int frames = 0;
};

namespace {

// When frame n starts, in whole milliseconds: 60 per second on average, as WebP counts time.
int FrameTimestamp(int frame) { return frame * 1000 / AnimationFramesPerSecond; }

// Lossless, at a middle effort: the frames differ in a few hundred pixels each, so the
// encoder's sub-frame rectangles do most of the work.
bool ConfigureLossless(WebPConfig& config) {
  constexpr int Effort = 50, Method = 4;
  if (!WebPConfigInit(&config)) return false;
  config.lossless = 1;
  config.quality = Effort;
  config.method = Method;
  config.exact = 1;
  return WebPValidateConfig(&config) != 0;
}

}  // namespace

WebpAnimation* StartWebpAnimation() {
  auto* animation = new WebpAnimation;
  WebPAnimEncoderOptions options{};
  bool ready = WebPAnimEncoderOptionsInit(&options) && ConfigureLossless(animation->config) &&
               WebPPictureInit(&animation->frame);
  if (ready) {
    options.anim_params.loop_count = 0;  // forever
    options.anim_params.bgcolor = 0xFF000000;
    animation->encoder = WebPAnimEncoderNew(ScreenWidth, ScreenHeight, &options);
    animation->frame.use_argb = 1;
    animation->frame.width = ScreenWidth;
    animation->frame.height = ScreenHeight;
    ready = animation->encoder != nullptr && WebPPictureAlloc(&animation->frame);
  }
  if (!ready) FreeWebpAnimation(animation);
  return ready ? animation : nullptr;
}

std::string AddWebpFrame(WebpAnimation* animation, std::span<const Pixel> screen) {
  // Our pixels are 0xFFRRGGBB, which is WebP's own ARGB word.
  WebPPicture& frame = animation->frame;
  for (int y = 0; y < ScreenHeight; ++y) {
    std::copy_n(screen.begin() + y * ScreenWidth, ScreenWidth, frame.argb + y * frame.argb_stride);
  }
  if (!WebPAnimEncoderAdd(animation->encoder, &frame, FrameTimestamp(animation->frames++),
                          &animation->config)) {
    return WebPAnimEncoderGetError(animation->encoder);
  }
  return "";
}

std::string FinishWebpAnimation(WebpAnimation* animation, FileBytes& webp) {
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAdd(animation->encoder, nullptr, FrameTimestamp(animation->frames),
                          nullptr) ||
      !WebPAnimEncoderAssemble(animation->encoder, &data)) {
    return WebPAnimEncoderGetError(animation->encoder);
  }
  webp.assign(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return "";
}

void FreeWebpAnimation(WebpAnimation* animation) {
  if (animation == nullptr) return;
  WebPAnimEncoderDelete(animation->encoder);
  WebPPictureFree(&animation->frame);
  delete animation;
}
