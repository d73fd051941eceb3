// Lossless animated WebP of the demos' screens, through libwebp's animation encoder; the PNG
// files come from tools/png_encoder.cpp, on every platform.
#include "tools/screen_image.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>

struct WebpAnimation {
  WebPAnimEncoder* encoder = nullptr;
  WebPConfig config{};
  WebPPicture frame{};
  int frames = 0;
};

namespace {

// When frame n starts, in whole milliseconds: 60 per second on average, as WebP counts time.
int FrameTimestamp(int frame) { return frame * 1000 / AnimationFramesPerSecond; }

// Lossless, at a middle effort: the frames differ in a few hundred pixels each, so the
// encoder's sub-frame rectangles do most of the work.
bool ConfigureLossless(WebPConfig& config) {
  constexpr int Effort = 50, Method = 4;
  if (!WebPConfigInit(&config)) return false;
  config.lossless = 1;
  config.quality = Effort;
  config.method = Method;
  config.exact = 1;
  return WebPValidateConfig(&config) != 0;
}

}  // namespace

bool WebpAnimationBuilt() { return true; }
const char* WebpAnimationRefusal() { return "libwebp refused its settings"; }

WebpAnimation* StartWebpAnimation() {
  auto* animation = new WebpAnimation;
  WebPAnimEncoderOptions options{};
  bool ready = WebPAnimEncoderOptionsInit(&options) && ConfigureLossless(animation->config) &&
               WebPPictureInit(&animation->frame);
  if (ready) {
    options.anim_params.loop_count = 0;  // forever
    options.anim_params.bgcolor = 0xFF000000;
    animation->encoder = WebPAnimEncoderNew(ScreenWidth, ScreenHeight, &options);
    animation->frame.use_argb = 1;
    animation->frame.width = ScreenWidth;
    animation->frame.height = ScreenHeight;
    ready = animation->encoder != nullptr && WebPPictureAlloc(&animation->frame);
  }
  if (!ready) FreeWebpAnimation(animation);
  return ready ? animation : nullptr;
}

std::string AddWebpFrame(WebpAnimation* animation, std::span<const Pixel> screen) {
  // Our pixels are 0xFFRRGGBB, which is WebP's own ARGB word.
  WebPPicture& frame = animation->frame;
  for (int y = 0; y < ScreenHeight; ++y) {
    std::copy_n(screen.begin() + y * ScreenWidth, ScreenWidth, frame.argb + y * frame.argb_stride);
  }
  if (!WebPAnimEncoderAdd(animation->encoder, &frame, FrameTimestamp(animation->frames++),
                          &animation->config)) {
    return WebPAnimEncoderGetError(animation->encoder);
  }
  return "";
}

std::string FinishWebpAnimation(WebpAnimation* animation, FileBytes& webp) {
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAdd(animation->encoder, nullptr, FrameTimestamp(animation->frames),
                          nullptr) ||
      !WebPAnimEncoderAssemble(animation->encoder, &data)) {
    return WebPAnimEncoderGetError(animation->encoder);
  }
  webp.assign(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return "";
}

void FreeWebpAnimation(WebpAnimation* animation) {
  if (animation == nullptr) return;
  WebPAnimEncoderDelete(animation->encoder);
  WebPPictureFree(&animation->frame);
  delete animation;
}
