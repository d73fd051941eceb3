// The PNG writer behind every picture the tools make: the palette in order of first
// appearance, unfiltered rows and zlib at its default level (on pictures that are almost all
// black that is both the fastest and the smallest choice: its best level takes 3 x the time for
// 6 % less), with no other chunk. These are the very bytes libpng writes with those settings.
#include "tools/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace {

constexpr int MaxPaletteColours = 256;
constexpr std::uint8_t ColourTypeRgb = 2, ColourTypePalette = 3;
constexpr std::array<std::uint8_t, 8> Signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The picture's distinct colours, in order of first appearance; `count` is 0 when it has more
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

// The box of `picture` that is looked at pixel by pixel, inside the picture; {} when empty.
PixelBox LookedAt(const FilledPicture& picture) {
  const PixelBox& box = picture.unlike_fill;
  const PixelBox clipped{std::max(box.left, 0), std::max(box.top, 0),
                         std::min(box.right, picture.width), std::min(box.bottom, picture.height)};
  return clipped.Empty() ? PixelBox{} : clipped;
}

// Adds `pixel` to the palette if it is new; false when the palette is full.
bool SeeColour(Palette& palette, Pixel pixel, int& last) {
  if (FindColour(palette, pixel, last) >= 0) return true;
  if (palette.count == MaxPaletteColours) return false;
  palette.colours[palette.count++] = pixel;
  return true;
}

// The colours in order of first appearance, row by row: a row outside the box is the fill
// alone; a row across it is the fill left of it, the box's pixels, and the fill right of it.
Palette CollectPalette(const FilledPicture& picture, const PixelBox& box) {
  Palette palette;
  int last = 0;
  for (int y = 0; y < picture.height; ++y) {
    bool fits = true;
    if (y < box.top || y >= box.bottom) {
      fits = SeeColour(palette, picture.fill, last);
    } else {
      if (box.left > 0) fits = SeeColour(palette, picture.fill, last);
      const Pixel* row = &picture.pixels[static_cast<std::size_t>(y) * picture.width];
      for (int x = box.left; x < box.right && fits; ++x) {
        // The common case, inline: the colour of the pixel before.
        if (last < palette.count && palette.colours[last] == row[x]) continue;
        fits = SeeColour(palette, row[x], last);
      }
      if (box.right < picture.width && fits) fits = SeeColour(palette, picture.fill, last);
    }
    if (!fits) return {};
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

void PutBigEndian(FileBytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Appends a chunk: length, type, data and the CRC of type and data.
void PutChunk(FileBytes& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, &out[type_at], static_cast<uInt>(out.size() - type_at));
  PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

// A row of `width` samples of `depth` bits, all palette entry `index`, packed from the byte's
// high bits down; the bits past the last sample stay 0.
void PackFillRow(int index, int depth, int width, std::size_t row_bytes, std::uint8_t* out) {
  unsigned byte = 0;
  for (int bit = 0; bit < 8; bit += depth) byte = byte << depth | static_cast<unsigned>(index);
  std::memset(out, static_cast<int>(byte), row_bytes);
  const int tail_bits = width * depth % 8;
  if (tail_bits > 0) out[row_bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - tail_bits));
}

// Writes the palette indices of the row's pixels from `left` to `right` over a packed row of
// the fill's index. NOTE: where the fill is no colour of the palette, no pixel is the fill.
void PackIndices(const Pixel* row, int left, int right, const Palette& palette, Pixel fill,
                 int depth, std::uint8_t* out) {
  const unsigned ones = (1u << depth) - 1;
  int last = 0;
  for (int x = left; x < right; ++x) {
    if (row[x] == fill) continue;
    const int bit = x * depth, shift = 8 - depth - bit % 8;
    const auto index = static_cast<unsigned>(FindColour(palette, row[x], last));
    std::uint8_t& byte = out[bit / 8];
    byte = static_cast<std::uint8_t>((byte & ~(ones << shift)) | index << shift);
  }
}

void PackRgb(std::span<const Pixel> row, std::uint8_t* out) {
  for (Pixel pixel : row) {
    *out++ = static_cast<std::uint8_t>(pixel >> 16);
    *out++ = static_cast<std::uint8_t>(pixel >> 8);
    *out++ = static_cast<std::uint8_t>(pixel);
  }
}

// The rows as PNG wants them before compression, into `rows`: a filter byte (none) and the
// packed samples; in palette rows only the box is packed pixel by pixel, over the fill's.
void PackRows(const FilledPicture& picture, const PixelBox& box, const Palette& palette,
              FileBytes& rows) {
  const int depth = palette.count > 0 ? PaletteDepth(palette.count) : 8;
  const int samples = palette.count > 0 ? 1 : 3;
  const std::size_t row_bytes = (static_cast<std::size_t>(picture.width) * samples * depth + 7) / 8;
  rows.resize((row_bytes + 1) * picture.height);
  int last = 0;
  const int fill_index = palette.count > 0 ? FindColour(palette, picture.fill, last) : 0;
  for (int y = 0; y < picture.height; ++y) {
    const std::span<const Pixel> row =
        picture.pixels.subspan(static_cast<std::size_t>(y) * picture.width, picture.width);
    std::uint8_t* out = &rows[y * (row_bytes + 1)];
    *out++ = 0;
    if (palette.count == 0) {
      PackRgb(row, out);
      continue;
    }
    // NOTE: a picture all in one colour but for an empty box never looks the fill up.
    PackFillRow(std::max(fill_index, 0), depth, picture.width, row_bytes, out);
    if (y >= box.top && y < box.bottom)
      PackIndices(row.data(), box.left, box.right, palette, picture.fill, depth, out);
  }
}

using HeaderBytes = std::array<std::uint8_t, 13>;

HeaderBytes Header(int width, int height, const Palette& palette) {
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  const auto depth = static_cast<std::uint8_t>(palette.count > 0 ? PaletteDepth(palette.count) : 8);
  // Then deflate, adaptive filtering, no interlace.
  return {static_cast<std::uint8_t>(w >> 24),
          static_cast<std::uint8_t>(w >> 16),
          static_cast<std::uint8_t>(w >> 8),
          static_cast<std::uint8_t>(w),
          static_cast<std::uint8_t>(h >> 24),
          static_cast<std::uint8_t>(h >> 16),
          static_cast<std::uint8_t>(h >> 8),
          static_cast<std::uint8_t>(h),
          depth,
          palette.count > 0 ? ColourTypePalette : ColourTypeRgb,
          0,
          0,
          0};
}

struct PaletteBytes {
  std::array<std::uint8_t, MaxPaletteColours * 3> bytes;
  std::size_t size = 0;
};

PaletteBytes PaletteEntries(const Palette& palette) {
  PaletteBytes entries{};
  for (int i = 0; i < palette.count; ++i) {
    const Pixel c = palette.colours[i];
    entries.bytes[entries.size++] = static_cast<std::uint8_t>(c >> 16);
    entries.bytes[entries.size++] = static_cast<std::uint8_t>(c >> 8);
    entries.bytes[entries.size++] = static_cast<std::uint8_t>(c);
  }
  return entries;
}

}  // namespace

struct PngWorkspace {
  z_stream zlib{};
  bool zlib_ready = false;
  FileBytes rows, packed;
};

namespace {

// Compresses the rows into the workspace's `packed` at zlib's default level, as compress2
// would, on the stream the workspace keeps; the number of bytes, or 0 when zlib cannot.
std::size_t Compress(PngWorkspace& workspace) {
  z_stream& zlib = workspace.zlib;
  if (workspace.zlib_ready) {
    deflateReset(&zlib);
  } else if (deflateInit(&zlib, Z_DEFAULT_COMPRESSION) == Z_OK) {
    workspace.zlib_ready = true;
  } else {
    return 0;
  }
  const auto rows_size = static_cast<uLong>(workspace.rows.size());
  workspace.packed.resize(deflateBound(&zlib, rows_size));
  zlib.next_in = workspace.rows.data();
  zlib.avail_in = static_cast<uInt>(rows_size);
  zlib.next_out = workspace.packed.data();
  zlib.avail_out = static_cast<uInt>(workspace.packed.size());
  return deflate(&zlib, Z_FINISH) == Z_STREAM_END ? zlib.total_out : 0;
}

}  // namespace

PngWorkspace* NewPngWorkspace() { return new PngWorkspace; }

void FreePngWorkspace(PngWorkspace* workspace) {
  if (workspace != nullptr && workspace->zlib_ready) deflateEnd(&workspace->zlib);
  delete workspace;
}

std::string EncodePng(const FilledPicture& picture, PngWorkspace& workspace, FileBytes& png) {
  png.clear();
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height)
    return "the picture's size does not match its pixels";
  const PixelBox box = LookedAt(picture);
  const Palette palette = CollectPalette(picture, box);
  PackRows(picture, box, palette, workspace.rows);
  const std::size_t packed_size = Compress(workspace);
  if (packed_size == 0) return "zlib cannot compress the picture";
  png.insert(png.end(), Signature.begin(), Signature.end());
  PutChunk(png, "IHDR", Header(picture.width, picture.height, palette));
  if (palette.count > 0) {
    const PaletteBytes entries = PaletteEntries(palette);
    PutChunk(png, "PLTE", std::span(entries.bytes.data(), entries.size));
  }
  PutChunk(png, "IDAT", std::span(workspace.packed.data(), packed_size));
  PutChunk(png, "IEND", {});
  return "";
}

std::string EncodePng(std::span<const Pixel> pixels, int width, int height, FileBytes& png) {
  // Every pixel is looked at: the box is the whole picture.
  PngWorkspace* workspace = NewPngWorkspace();
  const std::string error =
      EncodePng({pixels, width, height, 0, {0, 0, width, height}}, *workspace, png);
  FreePngWorkspace(workspace);
  return error;
}
