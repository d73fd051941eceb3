// Tests of the back buffer every backend shares: the stored pixel format and clipping, so that
// no coordinate writes outside the buffer.
#include "platform/common/screen_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <vector>

namespace {

// Exercises the shared back buffer through its drawing calls and compares the stored pixels with
// simple models kept by the tests. Drawing goes through a context opened on an output, and
// TakeChangedBox then tells which part a present has to copy. GuardedOutput surrounds the output
// with guards and checks its bookkeeping, so that stray writes and broken invariants show up as
// failures. The last two tests keep a plain copy of the expected pixels and a copy updated only
// through the changed boxes, one with random steps and one with chosen sequences.
TEST(ScreenBuffer, StoresColoursAsOpaqueRgb) {
  struct Case {
    Colour colour;
    Pixel pixel;
  };
  // The colour's low byte is red and the pixel's is blue, so the outer bytes swap and the top byte
  // becomes 0xFF: 0x123456 is stored as 0xFF563412.
  for (const Case c :
       {Case{DotColour, 0xFF00FF00}, Case{EraseColour, 0xFF000000}, Case{0x0000FF, 0xFFFF0000},
        Case{0xFF0000, 0xFF0000FF}, Case{0x123456, 0xFF563412}}) {
    EXPECT_EQ(PixelFromColour(c.colour), c.pixel) << std::hex << "colour 0x" << c.colour;
  }
}

// A buffer with guard zones on both sides: any write outside the pixels changes a guard.
// NOTE: the bookkeeping fields lie between the pixels and the guard behind them, so a write just
// past the end lands in them; their invariants catch that.
struct GuardedOutput {
  // Its top byte is 0xDE, while stored colours have 0xFF there, so no drawn pixel can pass for an
  // untouched guard.
  static constexpr Pixel Guard = 0xDEADBEEF;
  // One full row wide, so a pixel drawn at y = -1 with a valid x lands in this guard.
  Pixel before[ScreenWidth];
  DrawingOutput output;
  Pixel after[ScreenWidth];
  // The output is cleared as well, because BookkeepingHolds reads its fill, boxes and list and
  // needs them to be set before the first drawing.
  GuardedOutput() {
    std::fill(std::begin(before), std::end(before), Guard);
    std::fill(std::begin(after), std::end(after), Guard);
    ClearOutput(output);
  }
  bool GuardsIntact() const {
    return std::all_of(std::begin(before), std::end(before), [](Pixel p) { return p == Guard; }) &&
           std::all_of(std::begin(after), std::end(after), [](Pixel p) { return p == Guard; }) &&
           BookkeepingHolds();
  }
  // Both boxes lie on the screen, every pixel outside `unlike_fill` is `fill`, and while the
  // list of pixels unlike the fill holds them all, each is at an index on it.
  bool BookkeepingHolds() const {
    // Boxes are half-open: right may equal ScreenWidth and bottom ScreenHeight. An empty box
    // passes whatever its coordinates are.
    const auto on_screen = [](const PixelBox& b) {
      return b.Empty() || (b.left >= 0 && b.top >= 0 && b.right <= ScreenWidth &&
                           b.bottom <= ScreenHeight && b.left < b.right && b.top < b.bottom);
    };
    if (!on_screen(output.changed) || !on_screen(output.unlike_fill)) return false;
    const int listed = output.unlike_fill_listed;
    // The count may go one past the capacity, and that value means that more pixels were drawn
    // than the list holds.
    if (listed < 0 || listed > UnlikeFillListSize + 1) return false;
    // Once the list has overflowed, every pixel starts out as listed, so that only the box is
    // still held to account.
    std::vector<bool> on_list(ScreenPixelCount, listed > UnlikeFillListSize);
    // An overflowed count is one more than the array has entries, hence the minimum.
    for (int i = 0; i < std::min(listed, UnlikeFillListSize); ++i) {
      // The index is checked before it is used on on_list.
      if (output.unlike_fill_at[i] >= ScreenPixelCount) return false;
      on_list[output.unlike_fill_at[i]] = true;
    }
    const PixelBox& box = output.unlike_fill;
    for (int i = 0; i < ScreenPixelCount; ++i) {
      const int x = i % ScreenWidth, y = i / ScreenWidth;
      const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      // The rule runs one way only. A listed pixel, or one inside the box, may hold the fill
      // colour again, as when a dot is erased by drawing over it.
      if (output.pixels[i] != output.fill && (!inside || !on_list[i])) return false;
    }
    return true;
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
  // Clipping cuts the size as well as the position: 10 wide from x = -5 ends at 5, leaving 5 * 5 =
  // 25 pixels. The huge row ends at INT_MIN + INT_MAX = -1, left of the screen, so it fills
  // nothing. In the last row 600 + INT_MAX does not fit an int, yet the 40 * 80 pixels up to the
  // edges must be filled.
  for (const Case c :
       {Case{"inside", 10, 20, 30, 40, 1200}, Case{"whole screen", 0, 0, 640, 480, 640 * 480},
        Case{"over the top left", -5, -5, 10, 10, 25},
        Case{"over the bottom right", 635, 475, 100, 100, 25},
        Case{"right of the buffer", 640, 0, 10, 10, 0}, Case{"below the buffer", 0, 480, 10, 10, 0},
        Case{"empty", 5, 5, 0, 10, 0}, Case{"negative size", 5, 5, -3, -3, 0},
        Case{"huge", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0},
        Case{"overflowing end", 600, 400, INT_MAX, INT_MAX, 40 * 80}}) {
    // A new buffer for each row keeps the counts apart. It lives on the heap because its 640 * 480
    // four-byte pixels take over 1.2 MB.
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
  // The column needs its own check: (640, 0) would be index 640, the first pixel of the next row,
  // where no guard would notice it but the count does. (0, 480) is the first index past the end.
  for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, -1}, {0, 480}, {INT_MIN, INT_MAX}}) {
    DrawPixel(context, x, y, DotColour);
  }
  EXPECT_EQ(guarded->Count(DotColour), 0);
  EXPECT_TRUE(guarded->GuardsIntact());
  // The two extreme corners, indices 307199 and 0, make sure that clipping does not cut off valid
  // pixels.
  DrawPixel(context, 639, 479, DotColour);
  DrawPixel(context, 0, 0, DotColour);
  DrawPixel(context, 0, 0, EraseColour);
  EXPECT_EQ(guarded->output.pixels[ScreenPixelCount - 1], PixelFromColour(DotColour));
  EXPECT_EQ(guarded->output.pixels[0], PixelFromColour(EraseColour));
}

TEST(ScreenBuffer, NothingIsDrawnWithoutAnOpenContext) {
  auto guarded = std::make_unique<GuardedOutput>();
  DrawingContext context;
  // The two draws that follow have no buffer at all, so they must return without touching one. The
  // pair after CloseDrawing had a valid buffer before, and the final count shows whether the
  // context still reaches it.
  EXPECT_EQ(OpenDrawing(context, nullptr), 0);
  DrawPixel(context, 1, 1, DotColour);
  DrawRectangle(context, 0, 0, 640, 480, DotColour);
  EXPECT_EQ(OpenDrawing(context, &guarded->output), 1);
  CloseDrawing(context);
  DrawPixel(context, 1, 1, DotColour);
  DrawRectangle(context, 0, 0, 640, 480, DotColour);
  EXPECT_EQ(guarded->Count(DotColour), 0);
}

// The shortcuts (a whole-screen fill that rewrites only what differs, presents that copy only
// the changed box) must never change what the buffer holds or hide a changed pixel. Random
// drawing, checked against plain writes after every step.
TEST(ScreenBuffer, FillShortcutAndChangedBoxAgreeWithPlainWrites) {
  // The fixed seed repeats the same steps on every run with the same standard library, so the step
  // number in a failure can be reached again.
  std::mt19937 random(20261222);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  // With only three colours, a whole-screen fill often meets a buffer already mostly in that
  // colour, which is when the shortcut applies.
  const Colour colours[] = {EraseColour, DotColour, 0x0000FF};
  auto output = std::make_unique<DrawingOutput>();
  ClearOutput(*output);
  // This copy holds what the buffer should contain; the next one holds what a viewer would see if
  // only the changed boxes were copied.
  std::vector<Pixel> plain(ScreenPixelCount, PixelFromColour(EraseColour));
  std::vector<Pixel> shown(output->pixels.begin(), output->pixels.end());
  DrawingContext context;
  OpenDrawing(context, output.get());
  EXPECT_EQ(TakeChangedBox(*output), WholeScreen) << "a cleared buffer must be shown whole";
  for (int step = 0; step < 3000; ++step) {
    const Colour colour = colours[pick(0, 2)];
    const Pixel pixel = PixelFromColour(colour);
    // One step in ten on average is a whole-screen fill, one in ten a rectangle and the rest
    // single pixels, so many dots gather between fills.
    const int kind = pick(0, 9);
    if (kind == 0) {
      DrawRectangle(context, 0, 0, ScreenWidth, ScreenHeight, colour);
      std::fill(plain.begin(), plain.end(), pixel);
    } else if (kind == 1) {
      // Positions reach past the edges and sizes may be zero or negative. The loops below then run
      // over the clipped part only, or not at all.
      const int x = pick(-50, 650), y = pick(-50, 490), w = pick(-5, 200), h = pick(-5, 200);
      DrawRectangle(context, x, y, w, h, colour);
      for (int row = std::max(y, 0); row < std::min(y + h, ScreenHeight); ++row) {
        for (int col = std::max(x, 0); col < std::min(x + w, ScreenWidth); ++col) {
          plain[row * ScreenWidth + col] = pixel;
        }
      }
    } else {
      // These coordinates lie on the screen, so the plain copy needs no clipping here.
      const int x = pick(100, 380), y = pick(100, 380);
      DrawPixel(context, x, y, colour);
      plain[y * ScreenWidth + x] = pixel;
    }
    // About one step in four presents, so a changed box usually has to cover several drawings.
    if (pick(0, 3) > 0) continue;  // present now and then
    ASSERT_TRUE(std::equal(plain.begin(), plain.end(), output->pixels.begin())) << "step " << step;
    const PixelBox changed = TakeChangedBox(*output);
    for (int i = 0; i < ScreenPixelCount; ++i) {
      const int x = i % ScreenWidth, y = i / ScreenWidth;
      const bool inside =
          x >= changed.left && x < changed.right && y >= changed.top && y < changed.bottom;
      // A changed pixel that the box misses keeps its old value in this copy, and the comparison
      // below finds it.
      if (inside) shown[i] = output->pixels[i];
    }
    ASSERT_TRUE(std::equal(shown.begin(), shown.end(), output->pixels.begin()))
        << "step " << step << ": a changed pixel lies outside the changed box";
  }
}

// The clear's bookkeeping: a whole-screen fill in the colour the buffer is mostly in puts back
// only the listed pixels, or their box once more were drawn than the list holds or a rectangle
// unlike the fill was; any other fill rewrites everything. Each row's steps, from a cleared
// buffer, must leave what plain writes leave, and each present's changed box must hold every
// pixel that changed, erased ones too.
TEST(ScreenBuffer, ClearsPutBackWhatWasDrawnUnlikeTheFill) {
  enum class Kind { Dots, Rectangle, Clear, Present };
  // Dots: `count` dots at (x + i * 7 mod width, y + i * 13 mod height), i = 0, 1, ...
  struct Step {
    Kind kind;
    Colour colour = DotColour;
    int x = 0, y = 0, width = 1, height = 1, count = 1;
  };
  // With the default 249 by 249 area the pattern repeats after 249 dots, since neither 7 nor 13
  // shares a factor with 249. So dots(256) draws 249 different pixels and hits seven of them
  // twice.
  const auto dots = [](int count, int x = 116, int y = 116, int width = 249, int height = 249,
                       Colour colour = DotColour) {
    return Step{Kind::Dots, colour, x, y, width, height, count};
  };
  const auto clear = [](Colour colour = EraseColour) { return Step{Kind::Clear, colour}; };
  const Step present{Kind::Present};
  constexpr Colour Blue = 0xFF0000;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const int list = UnlikeFillListSize;
  // The sequences sit on both sides of each choice the clear makes: list full or one over, fill
  // colour or another, dots alone or with a rectangle. In the last one, the first 300 dots all
  // miss the screen, and of the second 300 only those with x up to 639 and y up to 479 land.
  const std::vector<Case> cases = {
      {"a figure's dots, then a clear", {dots(256), present, clear(), present}},
      {"as many dots as the list holds", {dots(list, 0, 0, 640, 480), present, clear(), present}},
      {"one dot more than the list holds, back to the box",
       {dots(list + 1, 0, 0, 640, 480), present, clear(), present}},
      {"many more dots than the list holds",
       {dots(3 * list, 100, 50, 400, 400), clear(), present, dots(256), clear(), present}},
      {"a rectangle, then a clear",
       {dots(10), {Kind::Rectangle, DotColour, 20, 30, 40, 50}, present, clear(), present}},
      {"a rectangle in the fill colour over listed dots",
       {dots(256), {Kind::Rectangle, EraseColour, 150, 150, 60, 60}, present, clear(), present}},
      {"a rectangle, a clear, then dots and a clear again",
       {{Kind::Rectangle, DotColour, 0, 0, 640, 10}, clear(), present, dots(20), clear(), present}},
      {"a clear to another colour, with black dots on it",
       {dots(30), present, clear(Blue), present, dots(40, 0, 0, 640, 480, EraseColour), present,
        clear(Blue), present, clear(), present}},
      {"dots in the fill colour over listed ones",
       {dots(64), dots(64, 116, 116, 249, 249, EraseColour), present, clear(), present}},
      {"dots at opposite corners: the changed box holds both erased ones",
       {dots(1, 0, 0), dots(1, 639, 479), present, clear(), present}},
      {"the same dot, listed more often than its box is big",
       {dots(100, 300, 200, 1, 1), present, clear(), present}},
      {"the same dot, more often than the list holds",
       {dots(2 * list, 300, 200, 1, 1), present, clear(), present}},
      {"dots outside the buffer are not listed",
       {dots(300, -100, -100, 50, 50), dots(300, 630, 470, 30, 30), present, clear(), present}},
  };
  for (const Case& c : cases) {
    auto guarded = std::make_unique<GuardedOutput>();
    DrawingOutput& output = guarded->output;
    std::vector<Pixel> plain(ScreenPixelCount, PixelFromColour(EraseColour));
    std::vector<Pixel> shown = plain;
    // Takes the whole-screen box left by clearing, so that the first Present is judged on what the
    // steps drew.
    TakeChangedBox(output);
    DrawingContext context;
    OpenDrawing(context, &output);
    int step_number = 0;
    for (const Step& step : c.steps) {
      ++step_number;
      const Pixel pixel = PixelFromColour(step.colour);
      // Clips on its own, without the code under test, so that a clipping mistake there is not
      // repeated in the expected pixels.
      const auto plot = [&](int x, int y) {
        if (x >= 0 && x < ScreenWidth && y >= 0 && y < ScreenHeight) {
          plain[y * ScreenWidth + x] = pixel;
        }
      };
      switch (step.kind) {
        case Kind::Dots:
          for (int i = 0; i < step.count; ++i) {
            // The product is taken before the remainder: dot 40 of a default group is at x = 116 +
            // 280 % 249 = 147 and y = 116 + 520 % 249 = 138.
            const int x = step.x + i * 7 % step.width, y = step.y + i * 13 % step.height;
            DrawPixel(context, x, y, step.colour);
            plot(x, y);
          }
          break;
        case Kind::Rectangle:
          DrawRectangle(context, step.x, step.y, step.width, step.height, step.colour);
          for (int y = step.y; y < step.y + step.height; ++y) {
            for (int x = step.x; x < step.x + step.width; ++x) plot(x, y);
          }
          break;
        case Kind::Clear:
          // A clear is drawn as an ordinary rectangle over the whole screen, because that is the
          // path with the shortcut; ClearOutput would not test it.
          DrawRectangle(context, 0, 0, ScreenWidth, ScreenHeight, step.colour);
          std::fill(plain.begin(), plain.end(), pixel);
          break;
        case Kind::Present: {
          const PixelBox changed = TakeChangedBox(output);
          for (int y = changed.top; y < changed.bottom; ++y) {
            for (int x = changed.left; x < changed.right; ++x) {
              shown[y * ScreenWidth + x] = output.pixels[y * ScreenWidth + x];
            }
          }
          // This also catches erased dots: if a clear put back a pixel outside the box, the shown
          // copy would still hold the dot.
          ASSERT_TRUE(std::equal(shown.begin(), shown.end(), output.pixels.begin()))
              << c.name << ", step " << step_number << ": a changed pixel was not presented";
          break;
        }
      }
      // Checked after every step and not just at presents, so the message names the step that went
      // wrong.
      ASSERT_TRUE(std::equal(plain.begin(), plain.end(), output.pixels.begin()))
          << c.name << ", step " << step_number << ": pixels unlike plain writes";
      ASSERT_TRUE(guarded->GuardsIntact()) << c.name << ", step " << step_number;
    }
  }
}

}  // namespace
