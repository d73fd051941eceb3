// The PNG writer behind every picture the tools make: the palette in order of first
// appearance, unfiltered rows and zlib at its default level (on pictures that are almost all
// black that is both the fastest and the smallest choice: its best level takes 3 x the time for
// 6 % less), with no other chunk. These are the very bytes libpng writes with those settings.
#include "tools/png_encoder.h"

#include <zlib.h>

#include <array>
#include <cstddef>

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

Palette CollectPalette(std::span<const Pixel> pixels) {
  Palette palette;
  int last = 0;
  for (Pixel pixel : pixels) {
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

// One row of palette indices, `depth` bits each, packed from the byte's high bits down.
void PackIndices(std::span<const Pixel> row, const Palette& palette, int depth, std::uint8_t* out) {
  unsigned bits = 0;
  int filled = 0, last = 0;
  for (Pixel pixel : row) {
    bits = bits << depth | static_cast<unsigned>(FindColour(palette, pixel, last));
    filled += depth;
    if (filled == 8) *out++ = static_cast<std::uint8_t>(bits), bits = 0, filled = 0;
  }
  if (filled > 0) *out = static_cast<std::uint8_t>(bits << (8 - filled));
}

void PackRgb(std::span<const Pixel> row, std::uint8_t* out) {
  for (Pixel pixel : row) {
    *out++ = static_cast<std::uint8_t>(pixel >> 16);
    *out++ = static_cast<std::uint8_t>(pixel >> 8);
    *out++ = static_cast<std::uint8_t>(pixel);
  }
}

// The rows as PNG wants them before compression: a filter byte (none) and the packed samples.
FileBytes PackRows(std::span<const Pixel> pixels, int width, int height, const Palette& palette) {
  const int depth = palette.count > 0 ? PaletteDepth(palette.count) : 8;
  const int samples = palette.count > 0 ? 1 : 3;
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * samples * depth + 7) / 8;
  FileBytes rows((row_bytes + 1) * height, 0);
  for (int y = 0; y < height; ++y) {
    const std::span<const Pixel> row = pixels.subspan(static_cast<std::size_t>(y) * width, width);
    std::uint8_t* out = &rows[y * (row_bytes + 1) + 1];
    if (palette.count > 0) {
      PackIndices(row, palette, depth, out);
    } else {
      PackRgb(row, out);
    }
  }
  return rows;
}

FileBytes Header(int width, int height, const Palette& palette) {
  FileBytes header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  header.push_back(static_cast<std::uint8_t>(palette.count > 0 ? PaletteDepth(palette.count) : 8));
  header.push_back(palette.count > 0 ? ColourTypePalette : ColourTypeRgb);
  header.insert(header.end(), {0, 0, 0});  // deflate, adaptive filtering, no interlace
  return header;
}

FileBytes PaletteEntries(const Palette& palette) {
  FileBytes entries;
  for (int i = 0; i < palette.count; ++i) {
    const Pixel c = palette.colours[i];
    entries.insert(entries.end(),
                   {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                    static_cast<std::uint8_t>(c)});
  }
  return entries;
}

}  // namespace

std::string EncodePng(std::span<const Pixel> pixels, int width, int height, FileBytes& png) {
  png.clear();
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height)
    return "the picture's size does not match its pixels";
  const Palette palette = CollectPalette(pixels);
  const FileBytes rows = PackRows(pixels, width, height, palette);
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  FileBytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return "zlib cannot compress the picture";
  }
  packed.resize(packed_size);
  png.assign(Signature.begin(), Signature.end());
  PutChunk(png, "IHDR", Header(width, height, palette));
  if (palette.count > 0) PutChunk(png, "PLTE", PaletteEntries(palette));
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return "";
}
