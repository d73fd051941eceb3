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

TEST(PngEncoderRefuses, APictureWhoseSizeDoesNotMatchItsPixels) {
  FileBytes png;
  EXPECT_NE(EncodePng(std::vector<Pixel>(8, 0xFF000000u), 3, 3, png), "");  // one short
  EXPECT_NE(EncodePng({}, 0, 0, png), "");
}

}  // namespace
