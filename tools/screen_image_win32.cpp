// Screens as RGB bytes and PNG files on Windows, through the Windows Imaging Component's PNG
// encoder (part of Windows), which needs no library of ours. No animated WebP here: libwebp
// is not part of the Windows build.
#include <windows.h>
// After windows.h, which wincodec.h expects.
#include <wincodec.h>

#include "tools/screen_image.h"

namespace {

// The screen as WIC's 24-bit format wants it: blue, green, red, rows from the top.
std::vector<BYTE> ToBgr(std::span<const Pixel> screen) {
  std::vector<BYTE> bgr(screen.size() * 3);
  BYTE* out = bgr.data();
  for (Pixel pixel : screen) {
    *out++ = static_cast<BYTE>(pixel);
    *out++ = static_cast<BYTE>(pixel >> 8);
    *out++ = static_cast<BYTE>(pixel >> 16);
  }
  return bgr;
}

// Encodes one frame into `stream`; "" or the failing step.
std::string Encode(IWICImagingFactory* factory, IStream* stream, std::vector<BYTE>& bgr) {
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  std::string failure = "the PNG encoder is missing";
  if (SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder))) {
    failure = "the PNG encoder failed";
    if (SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
        SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(ScreenWidth, ScreenHeight)) &&
        SUCCEEDED(frame->SetPixelFormat(&format)) &&
        IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) &&
        SUCCEEDED(frame->WritePixels(ScreenHeight, ScreenWidth * 3, static_cast<UINT>(bgr.size()),
                                     bgr.data())) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit())) {
      failure = "";
    }
  }
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  return failure;
}

// The stream's whole contents.
bool ReadStream(IStream* stream, FileBytes& bytes) {
  STATSTG stat{};
  const LARGE_INTEGER start{};
  ULONG read = 0;
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
  return SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) &&
         SUCCEEDED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) &&
         read == bytes.size();
}

}  // namespace

std::string EncodePng(std::span<const Pixel> screen, FileBytes& png) {
  // NOTE: each encoding thread joins the multithreaded apartment once; it is never left.
  thread_local const bool com_ready = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!com_ready) return "COM cannot start";
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory)))) {
    return "the Windows Imaging Component is missing";
  }
  IStream* stream = nullptr;
  std::string failure = "no memory for the picture";
  if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) {
    std::vector<BYTE> bgr = ToBgr(screen);
    failure = Encode(factory, stream, bgr);
    if (failure.empty() && !ReadStream(stream, png)) failure = "cannot read the encoded picture";
    stream->Release();
  }
  factory->Release();
  return failure;
}

WebpAnimation* StartWebpAnimation() { return nullptr; }

std::string AddWebpFrame(WebpAnimation*, std::span<const Pixel>) {
  return "animated WebP is not part of the Windows build";
}

std::string FinishWebpAnimation(WebpAnimation*, FileBytes&) {
  return "animated WebP is not part of the Windows build";
}

void FreeWebpAnimation(WebpAnimation*) {}
