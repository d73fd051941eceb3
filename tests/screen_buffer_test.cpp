// Tests of the back buffer every backend shares: the stored pixel format and clipping, so that
// no coordinate writes outside the buffer.
#include "platform/common/screen_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

// Checks the colour conversion by itself, then draws through a DrawingContext into a
// GuardedOutput. Count shows how many pixels inside the buffer took a colour, and GuardsIntact
// whether memory beside it changed. Drawing must reach the output only between OpenDrawing and
// CloseDrawing.
TEST(ScreenBuffer, StoresColoursAsOpaqueRgb) {
  struct Case {
    Colour colour;
    Pixel pixel;
  };
  // A Colour keeps red in its low byte where a Pixel keeps blue, so 0x123456 becomes 0x563412,
  // with 0xFF on top.
  for (const Case c :
       {Case{DotColour, 0xFF00FF00}, Case{EraseColour, 0xFF000000}, Case{0x0000FF, 0xFFFF0000},
        Case{0xFF0000, 0xFF0000FF}, Case{0x123456, 0xFF563412}}) {
    EXPECT_EQ(PixelFromColour(c.colour), c.pixel) << std::hex << "colour 0x" << c.colour;
  }
}

// A buffer with guard zones on both sides: any write outside the pixels changes a guard.
struct GuardedOutput {
  // The top byte is not 0xFF, so no opaque pixel written over a guard can equal it.
  static constexpr Pixel Guard = 0xDEADBEEF;
  Pixel before[ScreenWidth];
  DrawingOutput output;
  Pixel after[ScreenWidth];
  GuardedOutput() {
    std::fill(std::begin(before), std::end(before), Guard);
    std::fill(std::begin(after), std::end(after), Guard);
    ClearOutput(output);
  }
  bool GuardsIntact() const {
    return std::all_of(std::begin(before), std::end(before), [](Pixel p) { return p == Guard; }) &&
           std::all_of(std::begin(after), std::end(after), [](Pixel p) { return p == Guard; });
  }
  int Count(Colour colour) const {
    return static_cast<int>(
        std::count(output.pixels.begin(), output.pixels.end(), PixelFromColour(colour)));
  }
};

TEST(ScreenBuffer, RectanglesAreClippedToTheBuffer) {
  struct Case {
    const char* name;
    int x, y, width, height;
    int filled;
  };
  // Over the top left, columns -5 to 4 leave 0 to 4, and rows likewise: 5 * 5 = 25. The huge case
  // ends at INT_MIN + INT_MAX = -1, still off the screen; 600 + INT_MAX does not fit an int, yet
  // must clip to 40 columns.
  for (const Case c :
       {Case{"inside", 10, 20, 30, 40, 1200}, Case{"whole screen", 0, 0, 640, 480, 640 * 480},
        Case{"over the top left", -5, -5, 10, 10, 25},
        Case{"over the bottom right", 635, 475, 100, 100, 25},
        Case{"right of the buffer", 640, 0, 10, 10, 0}, Case{"below the buffer", 0, 480, 10, 10, 0},
        Case{"empty", 5, 5, 0, 10, 0}, Case{"negative size", 5, 5, -3, -3, 0},
        Case{"huge", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0},
        Case{"overflowing end", 600, 400, INT_MAX, INT_MAX, 40 * 80}}) {
    auto guarded = std::make_unique<GuardedOutput>();
    DrawingContext context;
    OpenDrawing(context, &guarded->output);
    DrawRectangle(context, c.x, c.y, c.width, c.height, DotColour);
    EXPECT_EQ(guarded->Count(DotColour), c.filled) << c.name;
    EXPECT_TRUE(guarded->GuardsIntact()) << c.name;
  }
}

TEST(ScreenBuffer, PixelsOutsideAreDroppedAndLastWriteWins) {
  auto guarded = std::make_unique<GuardedOutput>();
  DrawingContext context;
  OpenDrawing(context, &guarded->output);
  // Unclipped, (640, 0) would be index 640, the start of the second row: the guards would miss it,
  // but the count would not.
  for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, -1}, {0, 480}, {INT_MIN, INT_MAX}}) {
    DrawPixel(context, x, y, DotColour);
  }
  EXPECT_EQ(guarded->Count(DotColour), 0);
  EXPECT_TRUE(guarded->GuardsIntact());
  DrawPixel(context, 639, 479, DotColour);
  DrawPixel(context, 0, 0, DotColour);
  DrawPixel(context, 0, 0, EraseColour);
  EXPECT_EQ(guarded->output.pixels[ScreenPixelCount - 1], PixelFromColour(DotColour));
  EXPECT_EQ(guarded->output.pixels[0], PixelFromColour(EraseColour));
}

TEST(ScreenBuffer, NothingIsDrawnWithoutAnOpenContext) {
  auto guarded = std::make_unique<GuardedOutput>();
  DrawingContext context;
  EXPECT_EQ(OpenDrawing(context, nullptr), 0);
  // With no output behind the context, these two calls pass by simply returning.
  DrawPixel(context, 1, 1, DotColour);
  DrawRectangle(context, 0, 0, 640, 480, DotColour);
  EXPECT_EQ(OpenDrawing(context, &guarded->output), 1);
  // The output outlives the close, so a later write to it would show in the count.
  CloseDrawing(context);
  DrawPixel(context, 1, 1, DotColour);
  DrawRectangle(context, 0, 0, 640, 480, DotColour);
  EXPECT_EQ(guarded->Count(DotColour), 0);
}

}  // namespace
