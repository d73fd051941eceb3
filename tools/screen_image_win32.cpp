// The Windows build's stand-ins for animated WebP, which it has no libwebp for; its PNG files
// come from the same encoder as everywhere (tools/png_encoder.cpp).
#include "tools/screen_image.h"

bool WebpAnimationBuilt() { return false; }
const char* WebpAnimationRefusal() { return "animated WebP is not part of the Windows build"; }

WebpAnimation* StartWebpAnimation() { return nullptr; }

std::string AddWebpFrame(WebpAnimation*, std::span<const Pixel>) { return WebpAnimationRefusal(); }

std::string FinishWebpAnimation(WebpAnimation*, FileBytes&) { return WebpAnimationRefusal(); }

void FreeWebpAnimation(WebpAnimation*) {}
