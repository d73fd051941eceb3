// zirkulon-icon: the programs' icons, made at build time from a demo's own frame (run on the
// in-memory backend): the square around the figure, scaled down by area averaging, as one PNG
// per hicolor size or as one Windows icon file; with --mark, the capture tool's viewfinder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memory/platform_memory.h"
#include "programs/demos.h"
#include "shell/demo_shell.h"
#include "tools/png_encoder.h"

namespace {

// The figure stays within 116..364 on both axes; this square holds it with a small margin.
constexpr int CropLeft = 112, CropTop = 112, CropSize = 256;
constexpr int Channels = 3;
// The viewfinder's corners, in pixels of the 256-pixel icon, scaled with it (at least 1).
constexpr int MarkInset = 4, MarkThickness = 16, MarkArm = 72;
// Windows takes its largest icon picture as PNG, the others as 32-bit bitmaps.
constexpr int IconPngFrom = 256;

// A square RGB picture as floating-point channel values, row by row.
struct Picture {
  int size = 0;
  std::vector<float> values;  // size * size * Channels
};

// The frame being waited for, and the screen once it has been shown.
struct FrameGrab {
  long wanted;
  std::vector<Pixel> screen;
};

void KeepWantedFrame(const DrawingOutput& shown, void* context) {
  auto& grab = *static_cast<FrameGrab*>(context);
  if (MemoryPresentCount() - 1 != grab.wanted) return;
  grab.screen.assign(shown.pixels.begin(), shown.pixels.end());
  PostMemoryCloseRequest();
}

// The demo's screen after `frame`, cut to the square around the figure; false if it never ran.
bool CropFrame(const DemoProgram& demo, long frame, Picture& crop) {
  FrameGrab grab{frame, {}};
  ResetMemoryPlatform();
  SetMemoryPresentObserver(KeepWantedFrame, &grab);
  const int status = RunDemo(demo);
  SetMemoryPresentObserver(nullptr, nullptr);
  if (status != 0 || grab.screen.empty()) return false;
  crop = {CropSize, std::vector<float>(CropSize * CropSize * Channels)};
  for (int y = 0; y < CropSize; ++y) {
    for (int x = 0; x < CropSize; ++x) {
      const Pixel pixel = grab.screen[(CropTop + y) * ScreenWidth + CropLeft + x];
      float* out = &crop.values[(y * CropSize + x) * Channels];
      out[0] = static_cast<float>((pixel >> 16) & 0xFF);
      out[1] = static_cast<float>((pixel >> 8) & 0xFF);
      out[2] = static_cast<float>(pixel & 0xFF);
    }
  }
  return true;
}

// Four green corner brackets around the figure, as a camera's viewfinder shows, drawn over the
// scaled picture so that the figure keeps its brightness: the capture tool's own icon, told
// apart from the demo's at a glance.
void DrawViewfinder(std::vector<Pixel>& pixels, int size) {
  constexpr Pixel Green = 0xFF00FF00;
  const auto scaled = [size](int length) { return std::max(1, (length * size + 128) / 256); };
  const int inset = scaled(MarkInset) - 1, thickness = scaled(MarkThickness), arm = scaled(MarkArm);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int dx = std::min(x, size - 1 - x) - inset;
      const int dy = std::min(y, size - 1 - y) - inset;
      if (dx < 0 || dy < 0) continue;
      if ((dx < thickness && dy < arm) || (dy < thickness && dx < arm))
        pixels[y * size + x] = Green;
    }
  }
}

// Where the samples of one line lie: `step` apart, lines `line_step` apart.
struct Layout {
  int step, line_step;
};

// Scales `count` lines of `in_size` samples to `out_size` samples each, every output sample
// the average of the input it covers.
void ScaleLines(const float* in, Layout from, int in_size, float* out, Layout to, int out_size,
                int count) {
  for (int line = 0; line < count; ++line) {
    for (int o = 0; o < out_size; ++o) {
      // In units of 1 / out_size input samples: output sample o covers [o * in, (o + 1) * in).
      float sum = 0;
      for (int i = o * in_size / out_size; i * out_size < (o + 1) * in_size; ++i) {
        const int begin = std::max(i * out_size, o * in_size);
        const int end = std::min((i + 1) * out_size, (o + 1) * in_size);
        sum += in[line * from.line_step + i * from.step] * static_cast<float>(end - begin);
      }
      out[line * to.line_step + o * to.step] = sum / static_cast<float>(in_size);
    }
  }
}

Picture Scale(const Picture& in, int size) {
  std::vector<float> wide(in.size * size * Channels);  // in.size rows of `size` pixels
  Picture out{size, std::vector<float>(size * size * Channels)};
  for (int c = 0; c < Channels; ++c) {
    ScaleLines(&in.values[c], {Channels, in.size * Channels}, in.size, &wide[c],
               {Channels, size * Channels}, size, in.size);
    ScaleLines(&wide[c], {size * Channels, Channels}, in.size, &out.values[c],
               {size * Channels, Channels}, size, size);
  }
  return out;
}

// The picture as opaque pixels, its brightest channel at full strength: averaging thins the dots.
std::vector<Pixel> ToPixels(const Picture& picture, bool mark) {
  const float brightest = *std::max_element(picture.values.begin(), picture.values.end());
  const float gain = brightest > 0 ? 255.0f / brightest : 1.0f;
  const auto channel = [gain](float v) {
    return static_cast<Pixel>(std::min(255.0f, v * gain + 0.5f));
  };
  std::vector<Pixel> pixels(picture.size * picture.size);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const float* v = &picture.values[i * Channels];
    pixels[i] = 0xFF000000u | channel(v[0]) << 16 | channel(v[1]) << 8 | channel(v[2]);
  }
  if (mark) DrawViewfinder(pixels, picture.size);
  return pixels;
}

void PutLittleEndian(FileBytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An icon picture as Windows stores it below PNG size: a bitmap header of twice the height
// (colour and mask), BGRA rows from the bottom, then an all-clear 1-bit mask.
FileBytes IconBitmap(const std::vector<Pixel>& pixels, int size) {
  constexpr int HeaderBytes = 40, Planes = 1, BitsPerPixel = 32;
  const int mask_row_bytes = (size + 31) / 32 * 4;
  FileBytes bitmap;
  PutLittleEndian(bitmap, HeaderBytes, 4);
  PutLittleEndian(bitmap, size, 4);
  PutLittleEndian(bitmap, 2 * size, 4);
  PutLittleEndian(bitmap, Planes, 2);
  PutLittleEndian(bitmap, BitsPerPixel, 2);
  bitmap.resize(bitmap.size() + HeaderBytes - 16, 0);  // no compression, sizes and colours
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) PutLittleEndian(bitmap, pixels[y * size + x], 4);
  }
  bitmap.resize(bitmap.size() + static_cast<std::size_t>(mask_row_bytes) * size, 0);
  return bitmap;
}

bool WriteFile(const std::string& path, const FileBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// One .ico file: its directory (6 bytes, then 16 per picture), then the pictures.
bool WriteIcon(const Picture& crop, const std::vector<int>& sizes, bool mark,
               const std::string& path) {
  std::vector<FileBytes> images;
  for (int size : sizes) {
    const std::vector<Pixel> pixels = ToPixels(Scale(crop, size), mark);
    FileBytes image;
    if (size < IconPngFrom) {
      image = IconBitmap(pixels, size);
    } else if (!EncodePng(pixels, size, size, image).empty()) {
      return false;
    }
    images.push_back(std::move(image));
  }
  FileBytes icon;
  PutLittleEndian(icon, 0, 2);
  PutLittleEndian(icon, 1, 2);  // an icon, not a cursor
  PutLittleEndian(icon, static_cast<std::uint32_t>(sizes.size()), 2);
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::uint8_t side = static_cast<std::uint8_t>(sizes[i] % 256);  // 0 is 256
    icon.insert(icon.end(), {side, side, 0, 0});                          // no palette
    PutLittleEndian(icon, 1, 2);                                          // planes
    PutLittleEndian(icon, 32, 2);                                         // bits per pixel
    PutLittleEndian(icon, static_cast<std::uint32_t>(images[i].size()), 4);
    PutLittleEndian(icon, offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const FileBytes& image : images) icon.insert(icon.end(), image.begin(), image.end());
  return WriteFile(path, icon);
}

// One PNG per size, DIR/NxN/apps/NAME.png, as the hicolor theme lays them out.
bool WriteHicolor(const Picture& crop, const std::vector<int>& sizes, bool mark,
                  const std::string& name, const std::string& root) {
  for (int size : sizes) {
    const std::string side = std::to_string(size);
    const std::filesystem::path dir = std::filesystem::path(root) / (side + "x" + side) / "apps";
    std::error_code failed;
    std::filesystem::create_directories(dir, failed);
    FileBytes png;
    if (failed || !EncodePng(ToPixels(Scale(crop, size), mark), size, size, png).empty() ||
        !WriteFile((dir / (name + ".png")).string(), png)) {
      std::fprintf(stderr, "zirkulon-icon: cannot write %s\n",
                   (dir / (name + ".png")).string().c_str());
      return false;
    }
  }
  return true;
}

const DemoProgram* DemoNamed(const char* name) {
  for (const DemoProgram* demo : {&PlainDemo, &TrailDemo}) {
    if (std::strcmp(demo->name, name) == 0) return demo;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const bool mark = argc > 1 && std::strcmp(argv[1], "--mark") == 0;
  argv += mark;
  argc -= mark;
  if (argc < 5) {
    std::fprintf(stderr, "usage: zirkulon-icon [--mark] DEMO FRAME DIR|FILE.ico SIZE...\n");
    return 2;
  }
  const DemoProgram* demo = DemoNamed(argv[1]);
  std::vector<int> sizes;
  for (int i = 4; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (demo == nullptr || std::ranges::any_of(sizes, [](int s) { return s <= 0 || s > CropSize; })) {
    std::fprintf(stderr, "zirkulon-icon: no demo %s, or a size outside 1..%d\n", argv[1], CropSize);
    return 2;
  }
  Picture crop;
  if (!CropFrame(*demo, std::atol(argv[2]), crop)) {
    std::fprintf(stderr, "zirkulon-icon: %s never showed frame %s\n", argv[1], argv[2]);
    return 1;
  }
  const std::string out = argv[3];
  if (!out.ends_with(".ico")) return WriteHicolor(crop, sizes, mark, demo->name, out) ? 0 : 1;
  if (WriteIcon(crop, sizes, mark, out)) return 0;
  std::fprintf(stderr, "zirkulon-icon: cannot write %s\n", out.c_str());
  return 1;
}
