// Tests of the PNG writer the tools share (tools/png_encoder.cpp): pictures of every palette
// depth and of more colours than a palette holds, at widths that end inside a byte, read back
// by libpng pixel for pixel, and the layout the capture's files keep.
#include "tools/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

struct Decoded {
  int width = 0, height = 0, bit_depth = 0, colour_type = -1;
  std::vector<Pixel> pixels;  // 0xFFRRGGBB
};

// The file as libpng reads it: its header's depth and colour type, and its pixels.
Decoded Decode(const FileBytes& png) {
  Decoded decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return decoded;
  image.format = PNG_FORMAT_BGRA;  // a little-endian 0xAARRGGBB
  decoded.width = static_cast<int>(image.width);
  decoded.height = static_cast<int>(image.height);
  decoded.pixels.resize(static_cast<std::size_t>(decoded.width) * decoded.height);
  if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) return {};
  // IHDR follows the 8-byte signature, its length and its type: width, height, depth, type.
  decoded.bit_depth = png[24];
  decoded.colour_type = png[25];
  return decoded;
}

// A picture of `colours` distinct colours (each at least once) that change every pixel, so that
// every bit position of every byte holds a sample.
std::vector<Pixel> Stripes(int width, int height, int colours) {
  std::vector<Pixel> pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const auto colour = static_cast<Pixel>(i % colours);
    pixels[i] = 0xFF000000u | (colour * 0x010305u & 0xFFFFFF);
  }
  return pixels;
}

struct PictureCase {
  const char* name;
  int width, height, colours;
  int bit_depth, colour_type;  // as the file must declare them: 3 palette, 2 RGB
  friend void PrintTo(const PictureCase& row, std::ostream* out) { *out << row.name; }
};

class PngEncoder : public testing::TestWithParam<PictureCase> {};

TEST_P(PngEncoder, WritesThePixelsAtTheSmallestDepth) {
  const PictureCase& c = GetParam();
  const std::vector<Pixel> pixels = Stripes(c.width, c.height, c.colours);
  FileBytes png;
  ASSERT_EQ(EncodePng(pixels, c.width, c.height, png), "");
  const Decoded decoded = Decode(png);
  ASSERT_EQ(decoded.width, c.width) << "libpng cannot read it";
  EXPECT_EQ(decoded.height, c.height);
  EXPECT_EQ(decoded.bit_depth, c.bit_depth);
  EXPECT_EQ(decoded.colour_type, c.colour_type);
  int wrong = 0, first_wrong = -1;
  for (std::size_t i = 0; i < pixels.size() && i < decoded.pixels.size(); ++i) {
    if (decoded.pixels[i] == pixels[i]) continue;
    if (wrong++ == 0) first_wrong = static_cast<int>(i);
  }
  EXPECT_EQ(wrong, 0) << "first at x " << first_wrong % c.width << ", y " << first_wrong / c.width;
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngEncoder,
                         testing::Values(PictureCase{"OneColour", 13, 3, 1, 1, 3},
                                         PictureCase{"TwoColoursOddWidth", 13, 5, 2, 1, 3},
                                         PictureCase{"TwoColoursWholeBytes", 640, 4, 2, 1, 3},
                                         PictureCase{"FourColours", 7, 5, 4, 2, 3},
                                         PictureCase{"SixteenColours", 9, 4, 16, 4, 3},
                                         PictureCase{"SeventeenColours", 11, 4, 17, 8, 3},
                                         PictureCase{"AFullPalette", 64, 8, 256, 8, 3},
                                         PictureCase{"MoreThanAPalette", 65, 8, 257, 8, 2}),
                         CaseName());

// A fill-coloured picture with other colours only inside `box`, and the box the encoder is told.
struct FilledCase {
  const char* name;
  int width, height;
  PixelBox drawn;  // where the other colours are
  int colours;     // other than the fill
  PixelBox told;   // the box the encoder is given: `drawn` or larger, maybe past the edges
  friend void PrintTo(const FilledCase& row, std::ostream* out) { *out << row.name; }
};

constexpr Pixel Fill = 0xFF102030u;

std::vector<Pixel> FilledPixels(const FilledCase& c) {
  std::vector<Pixel> pixels(static_cast<std::size_t>(c.width) * c.height, Fill);
  int n = 0;
  for (int y = c.drawn.top; y < c.drawn.bottom; ++y) {
    for (int x = c.drawn.left; x < c.drawn.right; ++x) {
      pixels[static_cast<std::size_t>(y) * c.width + x] =
          0xFF000000u | (static_cast<Pixel>(n++ % c.colours + 1) * 0x050301u & 0xFFFFFF);
    }
  }
  return pixels;
}

class PngEncoderFilled : public testing::TestWithParam<FilledCase> {};

// Told where the picture differs from its fill, the encoder writes the bytes it writes when it
// looks at every pixel, on one workspace kept across every case as a capture's worker keeps it.
TEST_P(PngEncoderFilled, WritesTheSameBytesAsWhenItLooksAtEveryPixel) {
  static PngWorkspace* workspace = NewPngWorkspace();
  const FilledCase& c = GetParam();
  const std::vector<Pixel> pixels = FilledPixels(c);
  FileBytes whole, filled;
  ASSERT_EQ(EncodePng(pixels, c.width, c.height, whole), "");
  ASSERT_EQ(EncodePng({pixels, c.width, c.height, Fill, c.told}, *workspace, filled), "");
  EXPECT_EQ(filled, whole);
  EXPECT_EQ(Decode(filled).pixels, pixels);
}

// Widths 640 (whole bytes at every depth) and 13 (rows ending inside a byte); boxes inside,
// touching each edge, covering all and none; 1, 3, 15 and 255 colours besides the fill (depths
// 1, 2, 4 and 8) and 300 (RGB).
INSTANTIATE_TEST_SUITE_P(
    Boxes, PngEncoderFilled,
    testing::Values(
        FilledCase{"InTheMiddle", 640, 48, {100, 10, 140, 30}, 1, {100, 10, 140, 30}},
        FilledCase{"TouchingTheTopLeft", 640, 48, {0, 0, 37, 5}, 3, {0, 0, 37, 5}},
        FilledCase{"TouchingTheTop", 640, 48, {20, 0, 57, 5}, 3, {20, 0, 57, 5}},
        FilledCase{"TouchingTheBottomRight", 640, 48, {601, 40, 640, 48}, 15, {601, 40, 640, 48}},
        FilledCase{"AtOddBitsInAnOddRow", 13, 9, {3, 2, 10, 7}, 3, {3, 2, 10, 7}},
        FilledCase{"OddRowsWhereTheFillComesSecond", 13, 9, {0, 0, 10, 7}, 3, {0, 0, 10, 7}},
        FilledCase{"ToldMoreThanDrawn", 13, 9, {5, 4, 6, 5}, 1, {-4, -2, 20, 30}},
        FilledCase{"EightBitIndices", 640, 8, {10, 1, 200, 7}, 255, {10, 1, 200, 7}},
        FilledCase{"MoreThanAPalette", 640, 8, {10, 1, 200, 7}, 300, {10, 1, 200, 7}},
        FilledCase{"EveryPixel", 13, 9, {0, 0, 13, 9}, 15, {0, 0, 13, 9}},
        FilledCase{"NothingButTheFill", 640, 48, {}, 1, {}}),
    CaseName());

TEST(PngEncoderRefuses, APictureWhoseSizeDoesNotMatchItsPixels) {
  FileBytes png;
  EXPECT_NE(EncodePng(std::vector<Pixel>(8, 0xFF000000u), 3, 3, png), "");  // one short
  EXPECT_NE(EncodePng({}, 0, 0, png), "");
}

}  // namespace
