// Encoding captured screens as PNG on a few worker threads, handed back in the order they were
// handed over, so that files are still published frame after frame. Used by zirkulon-capture.
#pragma once

#include <string>

#include "tools/screen_image.h"

// One screen's PNG, as handed back.
struct EncodedFrame {
  int frame = 0;
  const FileBytes* png = nullptr;  // valid until ReleaseOldestFrame
  std::string error;               // "" or why it could not be encoded
};

// Starts `workers` threads (at least one) that wait for screens.
void StartFrameEncoders(int workers);
// Whether every slot holds a screen that has not been taken back yet.
bool FrameEncodersFull();
// Copies the box of `shown` unlike its fill into a free slot for encoding, with the fill; call
// only when not full.
void HandOverFrame(int frame, const DrawingOutput& shown);
// The oldest screen handed over and not yet released, waiting for its encoding to finish;
// false when there is none.
bool TakeOldestFrame(EncodedFrame& encoded);
// Frees the slot of the frame that TakeOldestFrame returned.
void ReleaseOldestFrame();
// Ends the threads once the screens in progress are done; drops what was not taken.
void StopFrameEncoders();
