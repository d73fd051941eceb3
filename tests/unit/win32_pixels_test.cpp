// The Win32 backend's pixel copies into 32, 16 and 15-bit surfaces: exact values, and only the
// box written, at the place and pitch the surface gives.
#include "platform/win32/win32_pixels.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/case_names.h"

namespace {

// Colour holds blue in its high byte and red in its low one, so 0x0000FF is red; the expected
// 16-bit values have red at the top.
struct ConversionCase {
  const char* name;
  Colour colour;
  std::uint16_t rgb565, xrgb1555;
  friend void PrintTo(const ConversionCase& row, std::ostream* out) { *out << row.name; }
};

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, KeepsTheTopBitsOfEachChannel) {
  const ConversionCase& c = GetParam();
  const Pixel pixel = PixelFromColour(c.colour);
  EXPECT_EQ(ToRgb565(pixel), c.rgb565) << std::hex << pixel;
  EXPECT_EQ(ToXrgb1555(pixel), c.xrgb1555) << std::hex << pixel;
}

// Mixed has red 0xC0, green 0x80 and blue 0x40: in 565 that is 24 << 11 | 32 << 5 | 8 = 0xC408, in
// 1555 24 << 10 | 16 << 5 | 8 = 0x6208. LowBitsDropped stays below 8 in red and blue and below 4
// in green, so a conversion that rounds up would fail it.
INSTANTIATE_TEST_SUITE_P(Win32Pixels, Conversion,
                         testing::Values(ConversionCase{"Black", 0x000000, 0x0000, 0x0000},
                                         ConversionCase{"DotGreen", 0x00FF00, 0x07E0, 0x03E0},
                                         ConversionCase{"Red", 0x0000FF, 0xF800, 0x7C00},
                                         ConversionCase{"Blue", 0xFF0000, 0x001F, 0x001F},
                                         ConversionCase{"White", 0xFFFFFF, 0xFFFF, 0x7FFF},
                                         ConversionCase{"LowBitsDropped", 0x070307, 0x0000, 0x0000},
                                         ConversionCase{"Mixed", 0x4080C0, 0xC408, 0x6208}),
                         CaseName());

// A back buffer with a few distinct pixels, and a surface wider than the screen (padding at each
// row's end) filled with a marker, so a copy to the wrong place or of too much shows.
class SurfaceCopy : public testing::Test {
 protected:
  static constexpr int PaddingPixels = 3;
  // Must differ from every pixel value the tests copy, or a written pixel would count as
  // untouched. In 16-bit surfaces it is cut to 0xBEEF.
  static constexpr std::uint32_t Marker = 0xDEADBEEF;

  // Two neighbours of different colours reveal swapped or shifted columns; the pixel in the last
  // corner reveals a copy that stops short.
  void SetUp() override {
    ClearOutput(buffer_);
    DrawingContext drawing;
    OpenDrawing(drawing, &buffer_);
    DrawPixel(drawing, 10, 20, DotColour);
    DrawPixel(drawing, 639, 479, 0x0000FF);
    DrawPixel(drawing, 11, 20, 0xFF0000);
    CloseDrawing(drawing);
  }

  // Shown must be as wide as a pixel of the format. The destination pointer is already at the
  // box's corner, while the box still selects the source pixels: for (10, 20) it is element 20 *
  // 643 + 10.
  template <typename Shown>
  std::vector<Shown> Copy(const PixelBox& box, ShownFormat format) {
    const int pitch_pixels = ScreenWidth + PaddingPixels;
    std::vector<Shown> surface(pitch_pixels * ScreenHeight, static_cast<Shown>(Marker));
    Shown* origin = surface.data() + box.top * pitch_pixels + box.left;
    // The pitch is passed in bytes, padding included: 643 * 4 = 2572 for 32-bit pixels, 1286 for
    // 16-bit ones.
    CopyBoxToSurface(buffer_, box, format, origin, pitch_pixels * static_cast<int>(sizeof(Shown)));
    return surface;
  }

  DrawingOutput buffer_;
};

TEST_F(SurfaceCopy, ThirtyTwoBitCopiesExactlyTheBox) {
  // Right and bottom are exclusive, so this box is two pixels of one row.
  const PixelBox box{10, 20, 12, 21};
  const std::vector<std::uint32_t> surface = Copy<std::uint32_t>(box, ShownFormat::Xrgb8888);
  const int pitch = ScreenWidth + PaddingPixels;
  EXPECT_EQ(surface[20 * pitch + 10], 0xFF00FF00u);
  EXPECT_EQ(surface[20 * pitch + 11], 0xFF0000FFu);
  int touched = 0;
  for (std::uint32_t value : surface) touched += value != Marker;
  EXPECT_EQ(touched, 2) << "pixels outside the box were written";
}

TEST_F(SurfaceCopy, SixteenAndFifteenBitConvertWholeScreen) {
  const int pitch = ScreenWidth + PaddingPixels;
  const auto rgb565 = Copy<std::uint16_t>(WholeScreen, ShownFormat::Rgb565);
  const auto xrgb1555 = Copy<std::uint16_t>(WholeScreen, ShownFormat::Xrgb1555);
  EXPECT_EQ(rgb565[20 * pitch + 10], 0x07E0);
  EXPECT_EQ(rgb565[20 * pitch + 11], 0x001F);
  EXPECT_EQ(rgb565[479 * pitch + 639], 0xF800);
  EXPECT_EQ(xrgb1555[479 * pitch + 639], 0x7C00);
  EXPECT_EQ(rgb565[0], 0x0000);
  // The first element past row 0's visible pixels.
  EXPECT_EQ(rgb565[ScreenWidth], static_cast<std::uint16_t>(Marker)) << "padding written";
}

}  // namespace
