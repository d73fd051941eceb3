// zirkulon-icon: the demos' icons, made at build time from a frame that zirkulon-capture wrote:
// the square around the figure, scaled down by area averaging, one PNG per hicolor size.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int FrameWidth = 640, FrameHeight = 480;
// The figure stays within 116..364 on both axes; this square holds it with a small margin.
constexpr int CropLeft = 112, CropTop = 112, CropSize = 256;
constexpr int Channels = 3;

// A square RGB picture as floating-point channel values, row by row.
struct Picture {
  int size = 0;
  std::vector<float> values;  // size * size * Channels
};

bool ReadCrop(const char* path, Picture& crop) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> frame(PNG_IMAGE_SIZE(image));
  const bool fits = image.width == FrameWidth && image.height == FrameHeight;
  if (!fits || !png_image_finish_read(&image, nullptr, frame.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  crop = {CropSize, std::vector<float>(CropSize * CropSize * Channels)};
  for (int y = 0; y < CropSize; ++y) {
    const png_byte* row = &frame[((CropTop + y) * FrameWidth + CropLeft) * Channels];
    std::copy(row, row + CropSize * Channels, &crop.values[y * CropSize * Channels]);
  }
  return true;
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

// Writes the picture with its brightest channel at full strength: averaging thins the dots.
bool WritePicture(const Picture& picture, const std::string& path) {
  const float brightest = *std::max_element(picture.values.begin(), picture.values.end());
  const float gain = brightest > 0 ? 255.0f / brightest : 1.0f;
  std::vector<png_byte> bytes(picture.values.size());
  std::transform(picture.values.begin(), picture.values.end(), bytes.begin(), [gain](float v) {
    return static_cast<png_byte>(std::min(255.0f, v * gain + 0.5f));
  });
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = static_cast<png_uint_32>(picture.size);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: zirkulon-icon FRAME.png NAME DIR SIZE...\n");
    return 2;
  }
  Picture crop;
  if (!ReadCrop(argv[1], crop)) {
    std::fprintf(stderr, "zirkulon-icon: %s is no 640 x 480 PNG\n", argv[1]);
    return 1;
  }
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const std::string size_dir = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path dir = std::filesystem::path(argv[3]) / size_dir / "apps";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (std::string(argv[2]) + ".png")).string();
    if (size <= 0 || size > CropSize || !WritePicture(Scale(crop, size), path)) {
      std::fprintf(stderr, "zirkulon-icon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
