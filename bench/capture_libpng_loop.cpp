// The yardstick for zirkulon-capture's PNG files: a tight loop that runs a demo on the in-memory
// backend and writes each frame straight away with libpng, on one thread, as the same bytes.
// Usage: capture_libpng_loop DEMO FIRST LAST DIR (DIR must exist); bench/capture.sh runs it.
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory/platform_memory.h"
#include "programs/demos.h"
#include "shell/demo_shell.h"

namespace {

struct Loop {
  const char* demo;
  int first, last;
  std::string directory;
  bool failed = false;
  std::vector<png_byte> rows{};
};

// Writes the packed rows and the palette as one PNG file through libpng.
bool WriteFile(const char* path, const png_byte* rows, int row_bytes, int depth,
               const Pixel* colours, int count) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, ScreenWidth, ScreenHeight, depth, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  std::array<png_color, 256> palette{};
  for (int i = 0; i < count; ++i) {
    palette[i] = {static_cast<png_byte>(colours[i] >> 16), static_cast<png_byte>(colours[i] >> 8),
                  static_cast<png_byte>(colours[i])};
  }
  png_set_PLTE(png, info, palette.data(), count);
  png_write_info(png, info);
  for (int y = 0; y < ScreenHeight; ++y) png_write_row(png, rows + y * row_bytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// The settings zirkulon-capture's files have: the palette in order of first appearance at the
// smallest depth, unfiltered rows, zlib's default level, no other chunk.
bool WritePng(Loop& loop, const DrawingOutput& shown, int frame) {
  std::array<Pixel, 256> colours{};
  int count = 0;
  for (Pixel pixel : shown.pixels) {
    int i = 0;
    while (i < count && colours[i] != pixel) ++i;
    if (i == count) {
      if (count == 256) return false;  // the demos never draw more colours
      colours[count++] = pixel;
    }
  }
  const int depth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
  const int row_bytes = (ScreenWidth * depth + 7) / 8;
  loop.rows.assign(static_cast<std::size_t>(row_bytes) * ScreenHeight, 0);
  for (int y = 0; y < ScreenHeight; ++y) {
    png_byte* row = &loop.rows[static_cast<std::size_t>(y) * row_bytes];
    for (int x = 0; x < ScreenWidth; ++x) {
      int i = 0;
      while (colours[i] != shown.pixels[y * ScreenWidth + x]) ++i;
      const int bit = x * depth;
      row[bit / 8] |= static_cast<png_byte>(i << (8 - depth - bit % 8));
    }
  }
  char path[4096];
  std::snprintf(path, sizeof path, "%s/%s-%05d.png", loop.directory.c_str(), loop.demo, frame);
  return WriteFile(path, loop.rows.data(), row_bytes, depth, colours.data(), count);
}

void OnPresent(const DrawingOutput& shown, void* context) {
  auto& loop = *static_cast<Loop*>(context);
  const int frame = static_cast<int>(MemoryPresentCount()) - 1;
  if (loop.failed || frame > loop.last) return;
  if (frame >= loop.first && !WritePng(loop, shown, frame)) loop.failed = true;
  if (frame == loop.last || loop.failed) PostMemoryCloseRequest();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: capture_libpng_loop DEMO FIRST LAST DIR\n");
    return 2;
  }
  const DemoProgram* demo = std::strcmp(argv[1], TrailDemo.name) == 0 ? &TrailDemo : &PlainDemo;
  Loop loop{demo->name, std::atoi(argv[2]), std::atoi(argv[3]), argv[4]};
  ResetMemoryPlatform();
  SetMemoryPresentObserver(OnPresent, &loop);
  const int status = RunDemo(*demo);
  if (loop.failed) std::fprintf(stderr, "capture_libpng_loop: cannot write a frame\n");
  return status != 0 || loop.failed ? 1 : 0;
}
