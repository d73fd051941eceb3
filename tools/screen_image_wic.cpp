// Screens as RGB bytes and PNG files on Windows, through the Windows Imaging Component's PNG
// encoder (part of Windows since XP SP3), which needs no library of ours.
#include <windows.h>
// After windows.h, which wincodec.h expects.
#include <wincodec.h>

#include "tools/screen_image.h"

namespace {

// Our RGB triples in the byte order WIC's 24-bit format wants: blue, green, red.
std::vector<BYTE> ToBgr(const RgbScreen& rgb) {
  std::vector<BYTE> bgr(rgb.size());
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    bgr[i] = rgb[i + 2];
    bgr[i + 1] = rgb[i + 1];
    bgr[i + 2] = rgb[i];
  }
  return bgr;
}

// Encodes one frame into `stream`; the failing step's name, or null.
const char* Encode(IWICImagingFactory* factory, IStream* stream, std::vector<BYTE>& bgr) {
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  const char* failure = "the PNG encoder is missing";
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
      (failure = "the PNG encoder cannot start",
       SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache))) &&
      SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
      SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(ScreenWidth, ScreenHeight)) &&
      SUCCEEDED(frame->SetPixelFormat(&format)) &&
      (failure = "24-bit RGB is not offered", IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) &&
      (failure = "the PNG encoder failed",
       SUCCEEDED(frame->WritePixels(ScreenHeight, ScreenWidth * 3, static_cast<UINT>(bgr.size()),
                                    bgr.data()))) &&
      SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit())) {
    failure = nullptr;
  }
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  return failure;
}

// Copies the stream's bytes to `file`; false on a short write.
bool CopyStream(IStream* stream, std::FILE* file) {
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
  const LARGE_INTEGER start{};
  ULONG read = 0;
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
      FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read))) {
    return false;
  }
  return std::fwrite(bytes.data(), 1, read, file) == read && read == bytes.size();
}

}  // namespace

void ToRgb(const DrawingOutput& screen, RgbScreen& rgb) {
  rgb.resize(RgbScreenBytes);
  std::uint8_t* out = rgb.data();
  for (Pixel pixel : screen.pixels) {
    *out++ = static_cast<std::uint8_t>(pixel >> 16);
    *out++ = static_cast<std::uint8_t>(pixel >> 8);
    *out++ = static_cast<std::uint8_t>(pixel);
  }
}

const char* WritePng(std::FILE* file, const RgbScreen& rgb) {
  static const bool com_ready = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!com_ready) return "COM cannot start";
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory)))) {
    return "the Windows Imaging Component is missing";
  }
  IStream* stream = nullptr;
  const char* failure = "no memory for the picture";
  if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) {
    std::vector<BYTE> bgr = ToBgr(rgb);
    failure = Encode(factory, stream, bgr);
    if (failure == nullptr && !CopyStream(stream, file)) failure = "cannot write the picture";
    stream->Release();
  }
  factory->Release();
  return failure;
}
