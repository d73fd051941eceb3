// A compositor of the tests' own on libwayland-server, in a thread of the test: the few globals
// the demos' Wayland client uses, and what a real one would not let a test choose: which globals
// and formats it offers, its output's scale (integer or fractional, and a change of it), buffers
// it keeps for a while, frame callbacks it never answers, a protocol error at the start. It
// pings the client, repaints its picture only where a commit says it changed, as real
// compositors do, and counts the commits whose damage missed a pixel that did.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/common/screen_buffer.h"

// What the compositor offers and how it behaves.
struct FakeCompositorSetup {
  bool xdg_shell = true;        // xdg_wm_base, with server-side decorations
  bool usual_formats = true;    // wl_shm in XRGB8888 and ARGB8888; else in RGB565 alone
  int output_scale = 1;         // wl_output.scale of its output, which the window enters
  int second_output_scale = 0;  // a second output of this scale; the window moves there at 500 ms
  int fractional_120 = 0;       // with wp_viewporter and wp_fractional_scale_v1: the scale x 120
  int fractional_then_120 = 0;  // a preferred scale sent instead once the window has shown a while
  bool keep_buffers = false;    // keeps every buffer it is given for 400 ms of each second
  bool hidden = false;          // never answers a frame callback, as for a window out of sight
  bool refuse_compositor = false;  // ends the connection over a protocol error on wl_compositor
};

// A rectangle in surface or buffer coordinates, right and bottom excluded.
struct FakeBox {
  int left, top, right, bottom;
  bool operator==(const FakeBox&) const = default;
};

// What the compositor saw, read once it has stopped.
struct FakeCompositorRecord {
  int commits = 0;         // with a buffer attached
  int damage_misses = 0;   // commits that changed a pixel outside their damage
  int keeping_spells = 0;  // spells of keeping buffers during which no commit came for 150 ms
  int buffer_width = 0, buffer_height = 0, buffer_scale = 1;  // of the last commit
  int viewport_width = -1, viewport_height = -1;  // its destination; -1 when none was set
  int size_changes = 0;                   // commits of a buffer of another size than the one before
  std::vector<Pixel> first_after_change;  // the picture at the last such commit
  int first_after_change_width = 0, first_after_change_height = 0;
  std::vector<FakeBox> opaque_region;  // as last committed; empty when none was
  int pings = 0, pongs = 0;            // xdg_wm_base pings sent, and pongs with their serial
  std::string title, app_id;
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  std::vector<Pixel> picture;  // what it shows, buffer_width x buffer_height
};

struct FakeCompositor;

// Owns a running compositor; stops it when it goes.
using FakeCompositorHandle = std::unique_ptr<FakeCompositor, void (*)(FakeCompositor*)>;
// Starts the compositor on a socket in a private runtime directory; null, with the reason in
// `error`, on failure.
FakeCompositorHandle StartFakeCompositor(const FakeCompositorSetup& setup, std::string& error);
// The environment a program needs to reach it: WAYLAND_DISPLAY and XDG_RUNTIME_DIR, no DISPLAY.
std::vector<std::string> FakeCompositorEnvironment(const FakeCompositor& compositor);
// The commits with a buffer so far, while it runs.
int FakeCompositorCommits(const FakeCompositor& compositor);
// Stops its thread and hands over what it saw; it serves no one after that.
FakeCompositorRecord StopFakeCompositor(FakeCompositor& compositor);
