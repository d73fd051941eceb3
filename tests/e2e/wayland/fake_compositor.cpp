// The tests' own compositor: wl_compositor with regions, wl_shm, wl_output, xdg-shell with
// server-side decorations and pings, and where asked wp_viewporter and wp_fractional_scale_v1,
// on libwayland-server, dispatched in a thread of its own. Only what the demos' client asks for
// is implemented.
#include "tests/e2e/wayland/fake_compositor.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <list>
#include <thread>

#include "fractional-scale-server.h"
#include "viewporter-server.h"
#include "xdg-decoration-server.h"
#include "xdg-shell-server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Frame callbacks come at this period, as from a 60 Hz display.
constexpr auto FramePeriod = std::chrono::milliseconds(16);
// xdg_wm_base pings go out this far apart, each once the last was answered.
constexpr auto PingPeriod = std::chrono::milliseconds(100);
// With fractional_then_120: the preferred scale changes after this many commits.
constexpr int CommitsBeforeScaleChange = 10;
// With keep_buffers: buffers are kept from 500 to 900 ms of each second.
constexpr int KeepFromMs = 500, KeepUntilMs = 900;
// A spell counts once the client has committed nothing for this long in it: it skipped shows.
constexpr auto SkippingGap = std::chrono::milliseconds(150);

using Box = FakeBox;

// Declared ahead because FakeCompositor points to the last surface, while the full type further
// down points back to its FakeCompositor.
struct Surface;

// An output global and the client's binding of it.
struct OutputGlobal {
  FakeCompositor* compositor = nullptr;
  int scale = 1;
  // Set by BindOutput and cleared by OutputGone. Enter and leave events need this resource rather
  // than the global, so a null here holds those events back.
  wl_resource* bound = nullptr;
};

// A buffer the client attached; kept in a list so the destroy listener's place is stable.
struct KnownBuffer {
  // Lets BufferDestroyed, which is handed nothing but the listener, get back to the compositor's
  // state.
  FakeCompositor* compositor;
  wl_resource* resource;
  wl_listener destroyed;
  bool kept = false;  // release held back
};

}  // namespace

// Once the thread runs, its handlers and Tick own this state without a lock. The test's thread may
// touch only the two atomics, stop and commits_now, until StopFakeCompositor has joined the
// thread. Resources and globals keep raw pointers to this object, so it must not move.
struct FakeCompositor {
  FakeCompositorSetup setup;
  std::string runtime_dir, socket_name;
  wl_display* display = nullptr;
  wl_event_source* timer = nullptr;
  std::thread thread;
  std::atomic<bool> stop{false};
  FakeCompositorRecord record;
  // Both are set to the same moment at the start, so a client that never commits is measured from
  // there.
  Clock::time_point start, last_commit;
  // keeping holds the state of the last tick, which lets Tick see a spell end. spell_skipped
  // gathers over one spell and is cleared when the spell is counted.
  bool spell_skipped = false, keeping = false;
  std::list<KnownBuffer> buffers;
  wl_resource* shown = nullptr;  // the buffer on screen, released once replaced
  OutputGlobal outputs[2];
  bool moved = false;                // the window has left the first output for the second
  Surface* surface = nullptr;        // the last surface made
  // FrameGone takes out each callback as it is destroyed, so the list holds live resources only.
  std::vector<wl_resource*> frames;  // callbacks to answer at the next period
  std::atomic<int> commits_now{0};   // record.commits, for the test's thread while it runs
  wl_resource* wm_base = nullptr;    // the client's xdg_wm_base, which is pinged
  uint32_t ping_serial = 0;          // of the ping not answered yet; 0 when none is out
  Clock::time_point last_ping;
  wl_resource* fractional = nullptr;  // the window's wp_fractional_scale_v1
  bool scale_changed = false;         // fractional_then_120 has been sent
};

namespace {

// State of one wl_surface, shared as user data by its xdg_surface, toplevel and viewport. The
// wl_surface's destructor, SurfaceGone, is the one that frees it.
struct Surface {
  FakeCompositor* compositor;
  wl_resource* resource;
  // Stays set after a commit; attached is what tells the next commit whether a buffer came with
  // it.
  wl_resource* pending = nullptr;
  // configured and entered each go true once and stay so: the first configure and the first enter
  // event are sent a single time per surface.
  bool attached = false, configured = false, entered = false;
  // Kept apart because they use different units: surface_damage is logical and gets scaled in
  // DamageMask, buffer_damage is already in buffer pixels.
  std::vector<Box> surface_damage, buffer_damage;
  std::vector<Box> pending_opaque;
  bool opaque_set = false;  // set_opaque_region since the last commit
  int pending_scale = 1, scale = 1;
  // Values of 0 or below, such as the initial -1, mean no destination, and DamageMask then goes by
  // the buffer scale.
  int viewport_width = -1, viewport_height = -1;
  wl_resource* toplevel = nullptr;
  wl_resource* xdg = nullptr;
};

// The cast is unchecked. It holds for wl_surface, xdg_surface, toplevel and viewport resources,
// which carry a Surface; xdg_wm_base and the managers carry a FakeCompositor instead.
Surface* SurfaceOf(wl_resource* resource) {
  return static_cast<Surface*>(wl_resource_get_user_data(resource));
}

// Serves as the destroy request of many interfaces. Cleanup belongs in the resource's destructor,
// which also runs when the client just disconnects.
void DestroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// Called by libwayland as the buffer goes away. Clearing shown keeps a later Commit from releasing
// a buffer that no longer exists.
void BufferDestroyed(wl_listener* listener, void*) {
  KnownBuffer* known = wl_container_of(listener, known, destroyed);
  FakeCompositor& c = *known->compositor;
  if (c.shown == known->resource) c.shown = nullptr;
  // The link sits inside the list node, so it must leave libwayland's list before the node is
  // erased on the next line.
  wl_list_remove(&listener->link);
  c.buffers.remove_if([known](const KnownBuffer& b) { return &b == known; });
}

// Finds the buffer's entry through its own destroy listener, recognised by the BufferDestroyed
// function, and makes one at first sight. A buffer therefore has one entry at most, and no
// separate lookup table can go stale.
KnownBuffer& Known(FakeCompositor& c, wl_resource* buffer) {
  if (wl_listener* l = wl_resource_get_destroy_listener(buffer, BufferDestroyed)) {
    KnownBuffer* known = wl_container_of(l, known, destroyed);
    return *known;
  }
  KnownBuffer& known = c.buffers.emplace_back();
  known.compositor = &c;
  known.resource = buffer;
  known.destroyed.notify = BufferDestroyed;
  wl_resource_add_destroy_listener(buffer, &known.destroyed);
  return known;
}

// Hands the buffer back, or keeps it while a spell of keeping lasts.
void Release(FakeCompositor& c, wl_resource* buffer) {
  // Nothing is on screen before the first buffer, or after the client destroyed the shown one.
  if (buffer == nullptr) return;
  KnownBuffer& known = Known(c, buffer);
  // The release is owed, not dropped: Tick sends it when the spell ends.
  if (c.keeping) {
    known.kept = true;
    return;
  }
  wl_buffer_send_release(buffer);
}

// The commit's damage in buffer pixels, as a mask.
std::vector<unsigned char> DamageMask(const Surface& s, int width, int height) {
  std::vector<unsigned char> mask(static_cast<size_t>(width) * height, 0);
  const auto mark = [&](double left, double top, double right, double bottom) {
    // Left and top round down, right and bottom round up, so a partly covered pixel counts as
    // damaged. At a factor of 1.25, damage from 1 to 3 becomes 1.25 to 3.75 and marks pixels 1, 2
    // and 3.
    const int l = std::clamp(static_cast<int>(left), 0, width);
    const int t = std::clamp(static_cast<int>(top), 0, height);
    const int r = std::clamp(static_cast<int>(right + 0.999), 0, width);
    const int b = std::clamp(static_cast<int>(bottom + 0.999), 0, height);
    for (int y = t; y < b; ++y) std::fill(&mask[y * width + l], &mask[y * width + r], 1);
  };
  // Surface coordinates are logical: the viewport's destination, or the buffer over its scale.
  const double fx = s.viewport_width > 0 ? static_cast<double>(width) / s.viewport_width : s.scale;
  // Each axis has its own factor, as a destination may stretch them differently. A buffer 150
  // pixels high shown at a height of 100 gives 1.5; with no destination and a buffer scale of 2
  // the factor is 2.
  const double fy =
      s.viewport_height > 0 ? static_cast<double>(height) / s.viewport_height : s.scale;
  for (const Box& d : s.surface_damage) mark(d.left * fx, d.top * fy, d.right * fx, d.bottom * fy);
  for (const Box& d : s.buffer_damage) mark(d.left, d.top, d.right, d.bottom);
  return mask;
}

// Repaints the picture from the buffer inside the damage, and notes a changed pixel outside it.
void Repaint(FakeCompositor& c, Surface& s, wl_shm_buffer* shm) {
  const int width = wl_shm_buffer_get_width(shm), height = wl_shm_buffer_get_height(shm);
  // The stride comes in bytes and a pixel has four, so 1280 bytes are 320 pixels. Rows may be
  // longer than the width, which is why data is indexed by stride and the picture by width.
  const int stride = wl_shm_buffer_get_stride(shm) / 4;
  // Between begin and end, libwayland catches the fault raised if the client shrinks the memory
  // behind the buffer.
  wl_shm_buffer_begin_access(shm);
  const auto* data = static_cast<const Pixel*>(wl_shm_buffer_get_data(shm));
  FakeCompositorRecord& r = c.record;
  // NOTE: a buffer of a new size starts from black and gets only its damage, as the whole
  // picture must be damaged then: a compositor may keep nothing of the old one.
  const bool resized = width != r.buffer_width || height != r.buffer_height || r.picture.empty();
  if (resized) r.picture.assign(static_cast<size_t>(width) * height, PixelFromColour(EraseColour));
  // The first buffer also counts as resized, since the picture is empty, but it is no change of
  // size.
  if (resized && r.commits > 0) ++r.size_changes;
  const std::vector<unsigned char> mask = DamageMask(s, width, height);
  bool missed = false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The top byte is forced to FF so that pixels differing only there compare equal: 00112233
      // and FF112233 both become FF112233.
      const Pixel p = 0xFF000000u | data[y * stride + x];
      Pixel& shown = r.picture[static_cast<size_t>(y) * width + x];
      if (mask[static_cast<size_t>(y) * width + x]) {
        shown = p;
      } else if (shown != p) {
        // The picture keeps its old pixel here, so the same stale spot is noted again at each
        // later commit until damage covers it or the pixel matches again.
        missed = true;
      }
    }
  }
  wl_shm_buffer_end_access(shm);
  // Counts commits with a miss, not missed pixels.
  if (missed) ++r.damage_misses;
  r.buffer_width = width;
  r.buffer_height = height;
  // A copy of the picture as it stands right after the change, stale areas included. The next
  // change of size overwrites it.
  if (resized && r.commits > 0) {
    r.first_after_change = r.picture;
    r.first_after_change_width = width;
    r.first_after_change_height = height;
  }
  r.buffer_scale = s.scale;
  r.viewport_width = s.viewport_width;
  r.viewport_height = s.viewport_height;
}

// Sends the first configure. A size of 0 by 0 leaves the choice to the client, and the empty array
// says that no state such as maximized applies.
void Configure(Surface& s) {
  wl_array states;
  wl_array_init(&states);
  xdg_toplevel_send_configure(s.toplevel, 0, 0, &states);
  wl_array_release(&states);
  // Must follow the toplevel's event: xdg_surface.configure closes the group, and its serial is
  // what the client acknowledges.
  xdg_surface_send_configure(s.xdg, wl_display_next_serial(s.compositor->display));
  s.configured = true;
}

// Makes the pending state current. Scale and opaque region apply even without a new buffer;
// painting, counting and the buffer exchange need one attached since the last commit.
void Commit(wl_client*, wl_resource* resource) {
  Surface& s = *SurfaceOf(resource);
  FakeCompositor& c = *s.compositor;
  s.scale = s.pending_scale;
  if (s.opaque_set) c.record.opaque_region = s.pending_opaque;
  s.opaque_set = false;
  // In xdg-shell the client commits once without a buffer and waits for a configure before it
  // draws. Without this answer it would never show anything.
  if (!s.configured && s.toplevel != nullptr) Configure(s);
  if (s.attached && s.pending != nullptr) {
    if (wl_shm_buffer* shm = wl_shm_buffer_get(s.pending)) {
      Repaint(c, s, shm);
      // The atomic copy is what FakeCompositorCommits reads while this thread goes on writing the
      // record.
      c.commits_now = ++c.record.commits;
      c.last_commit = Clock::now();
    }
    // This commit is already counted, so the change goes out with the tenth at the earliest. If
    // the client has no fractional object by then, it waits for a later commit with a buffer.
    if (c.setup.fractional_then_120 > 0 && !c.scale_changed && c.fractional != nullptr &&
        c.record.commits >= CommitsBeforeScaleChange) {
      wp_fractional_scale_v1_send_preferred_scale(
          c.fractional, static_cast<uint32_t>(c.setup.fractional_then_120));
      c.scale_changed = true;
    }
    // Registers the destroy listener before the buffer becomes shown, so that shown is cleared
    // should the client destroy it.
    Known(c, s.pending);
    // A buffer committed again while on screen is still in use and must not be handed back.
    if (c.shown != s.pending) Release(c, c.shown);
    c.shown = s.pending;
    wl_resource* first = c.outputs[0].bound;
    // An event may only name objects of the client it goes to, hence the comparison. If the output
    // is not bound yet, the next commit with a buffer tries again.
    if (!s.entered && first != nullptr &&
        wl_resource_get_client(first) == wl_resource_get_client(resource)) {
      wl_surface_send_enter(resource, first);
      s.entered = true;
    }
  }
  // Damage describes one commit only. Left in place, it would cover changes the client failed to
  // report later and hide the misses Repaint looks for.
  s.attached = false;
  s.surface_damage.clear();
  s.buffer_damage.clear();
}

// Nothing is shown until Commit. Of several attaches before it, the last one wins; the offsets are
// ignored.
void Attach(wl_client*, wl_resource* resource, wl_resource* buffer, int32_t, int32_t) {
  Surface& s = *SurfaceOf(resource);
  s.pending = buffer;
  s.attached = true;
}

// Turns position and size into edges: 10, 20 with size 30 by 40 is stored as 10, 20, 40, 60.
void DamageSurface(wl_client*, wl_resource* resource, int32_t x, int32_t y, int32_t w, int32_t h) {
  SurfaceOf(resource)->surface_damage.push_back({x, y, x + w, y + h});
}

void DamageBuffer(wl_client*, wl_resource* resource, int32_t x, int32_t y, int32_t w, int32_t h) {
  SurfaceOf(resource)->buffer_damage.push_back({x, y, x + w, y + h});
}

// Runs whether Tick answered the callback or the client went away, and so keeps Tick from using a
// dead resource.
void FrameGone(wl_resource* callback) {
  auto& frames = static_cast<FakeCompositor*>(wl_resource_get_user_data(callback))->frames;
  std::erase(frames, callback);
}

void Frame(wl_client* client, wl_resource* resource, uint32_t id) {
  // NOTE: due from the next period on, commit or not: the client always commits after asking.
  FakeCompositor* c = SurfaceOf(resource)->compositor;
  wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
  // A wl_callback has no requests, so there is no table to give.
  wl_resource_set_implementation(callback, nullptr, c, FrameGone);
  c->frames.push_back(callback);
}

// Takes effect at the next Commit, together with the buffer drawn for it.
void SetBufferScale(wl_client*, wl_resource* resource, int32_t scale) {
  SurfaceOf(resource)->pending_scale = scale;
}

std::vector<Box>* RegionOf(wl_resource* region) {
  return static_cast<std::vector<Box>*>(wl_resource_get_user_data(region));
}

void SetOpaqueRegion(wl_client*, wl_resource* resource, wl_resource* region) {
  Surface& s = *SurfaceOf(resource);
  // Copies the rectangles, because the client may destroy the region straight after this request.
  // A null region means nothing is opaque.
  s.pending_opaque = region ? *RegionOf(region) : std::vector<Box>{};
  s.opaque_set = true;
}

// These requests are accepted without effect. They still need a function, as libwayland aborts the
// process on a request whose table entry is null.
void NoRegion(wl_client*, wl_resource*, wl_resource*) {}
void NoTransform(wl_client*, wl_resource*, int32_t) {}

// Filled by field name, so the order of fields in the protocol header does not matter. Entries not
// set here stay null, and a client that uses one brings the process down.
const struct wl_surface_interface SurfaceImplementation = [] {
  struct wl_surface_interface i {};
  i.destroy = DestroyResource;
  i.attach = Attach;
  i.damage = DamageSurface;
  i.frame = Frame;
  i.set_opaque_region = SetOpaqueRegion;
  i.set_input_region = NoRegion;
  i.commit = Commit;
  i.set_buffer_transform = NoTransform;
  i.set_buffer_scale = SetBufferScale;
  i.damage_buffer = DamageBuffer;
  return i;
}();

void SurfaceGone(wl_resource* resource) {
  Surface* s = SurfaceOf(resource);
  // A newer surface may have taken this place already, and then the pointer must stay.
  if (s->compositor->surface == s) s->compositor->surface = nullptr;
  delete s;
}

void CreateSurface(wl_client* client, wl_resource* resource, uint32_t id) {
  auto* s = new Surface();
  s->compositor = static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
  // The surface takes the version the client bound wl_compositor with, which decides the requests
  // it may send.
  s->resource =
      wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
  wl_resource_set_implementation(s->resource, &SurfaceImplementation, s, SurfaceGone);
  // The most recent surface is the one Tick moves to the second output.
  s->compositor->surface = s;
}

// A region is the list of rectangles added to it; one subtracted from it is refused, as the
// client never needs that.
void RegionAdd(wl_client*, wl_resource* region, int32_t x, int32_t y, int32_t w, int32_t h) {
  RegionOf(region)->push_back({x, y, x + w, y + h});
}
void RegionSubtract(wl_client*, wl_resource* region, int32_t, int32_t, int32_t, int32_t) {
  // A protocol error is fatal to the client's connection, so a client that starts to subtract
  // shows up at once.
  wl_resource_post_error(region, WL_DISPLAY_ERROR_IMPLEMENTATION, "no subtraction here");
}

const struct wl_region_interface RegionImplementation = {DestroyResource, RegionAdd,
                                                         RegionSubtract};

void RegionGone(wl_resource* region) { delete RegionOf(region); }

void CreateRegion(wl_client* client, wl_resource* resource, uint32_t id) {
  wl_resource* region =
      wl_resource_create(client, &wl_region_interface, wl_resource_get_version(resource), id);
  // The list belongs to the region's resource and is freed by RegionGone.
  wl_resource_set_implementation(region, &RegionImplementation, new std::vector<Box>, RegionGone);
}

const struct wl_compositor_interface CompositorImplementation = {CreateSurface, CreateRegion};

// --- xdg-shell and decorations ----------------------------------------------------------------

void SetTitle(wl_client*, wl_resource* resource, const char* title) {
  SurfaceOf(resource)->compositor->record.title = title;
}
void SetAppId(wl_client*, wl_resource* resource, const char* app_id) {
  SurfaceOf(resource)->compositor->record.app_id = app_id;
}
void SetMinSize(wl_client*, wl_resource* resource, int32_t w, int32_t h) {
  auto& r = SurfaceOf(resource)->compositor->record;
  r.min_width = w, r.min_height = h;
}
void SetMaxSize(wl_client*, wl_resource* resource, int32_t w, int32_t h) {
  auto& r = SurfaceOf(resource)->compositor->record;
  r.max_width = w, r.max_height = h;
}

// Requests such as move, resize or maximize are left null, so a client that begins to send one
// needs a handler here first.
const struct xdg_toplevel_interface ToplevelImplementation = [] {
  struct xdg_toplevel_interface i {};
  i.destroy = DestroyResource;
  i.set_title = SetTitle;
  i.set_app_id = SetAppId;
  i.set_min_size = SetMinSize;
  i.set_max_size = SetMaxSize;
  return i;
}();

// Setting toplevel is what makes the next Commit send the configure. Here the resource is the
// xdg_surface, whose user data is the same Surface.
void GetToplevel(wl_client* client, wl_resource* resource, uint32_t id) {
  Surface* s = SurfaceOf(resource);
  s->toplevel = wl_resource_create(client, &xdg_toplevel_interface, 1, id);
  // NOTE: no destructor that reaches the surface: a client's objects go in any order.
  wl_resource_set_implementation(s->toplevel, &ToplevelImplementation, s, nullptr);
}

// The serial is not compared with the one Configure sent, and Commit does not wait for it.
void AckConfigure(wl_client*, wl_resource*, uint32_t) {}

const struct xdg_surface_interface XdgSurfaceImplementation = [] {
  struct xdg_surface_interface i {};
  i.destroy = DestroyResource;
  i.get_toplevel = GetToplevel;
  i.ack_configure = AckConfigure;
  return i;
}();

// The unnamed resource is the xdg_wm_base, which carries the compositor; the Surface has to come
// from the surface argument.
void GetXdgSurface(wl_client* client, wl_resource*, uint32_t id, wl_resource* surface) {
  Surface* s = SurfaceOf(surface);
  s->xdg = wl_resource_create(client, &xdg_surface_interface, 1, id);
  wl_resource_set_implementation(s->xdg, &XdgSurfaceImplementation, s, nullptr);
}

void Pong(wl_client*, wl_resource* resource, uint32_t serial) {
  auto& c = *static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
  // Only the answer to the ping still out counts. The test for 0 is needed because ping_serial is
  // 0 when none is out, and a pong with serial 0 would match it.
  if (serial != c.ping_serial || serial == 0) return;
  ++c.record.pongs;
  c.ping_serial = 0;
}

const struct xdg_wm_base_interface WmBaseImplementation = [] {
  struct xdg_wm_base_interface i {};
  i.destroy = DestroyResource;
  i.get_xdg_surface = GetXdgSurface;
  i.pong = Pong;
  return i;
}();

// Whatever mode the client asks for, the answer is server-side, so it should draw no frame of its
// own.
void SetMode(wl_client*, wl_resource* resource, uint32_t) {
  zxdg_toplevel_decoration_v1_send_configure(resource,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
}
void UnsetMode(wl_client*, wl_resource*) {}

const struct zxdg_toplevel_decoration_v1_interface DecorationImplementation = {DestroyResource,
                                                                               SetMode, UnsetMode};

void GetDecoration(wl_client* client, wl_resource*, uint32_t id, wl_resource*) {
  wl_resource* d = wl_resource_create(client, &zxdg_toplevel_decoration_v1_interface, 1, id);
  wl_resource_set_implementation(d, &DecorationImplementation, nullptr, nullptr);
}

const struct zxdg_decoration_manager_v1_interface DecorationManagerImplementation = {
    DestroyResource, GetDecoration};

// --- Scales -----------------------------------------------------------------------------------

void SetSource(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {}
// Read by DamageMask at the next painted commit, and copied into the record there.
void SetDestination(wl_client*, wl_resource* resource, int32_t w, int32_t h) {
  Surface* s = SurfaceOf(resource);
  s->viewport_width = w;
  s->viewport_height = h;
}

const struct wp_viewport_interface ViewportImplementation = {DestroyResource, SetSource,
                                                             SetDestination};

void GetViewport(wl_client* client, wl_resource*, uint32_t id, wl_resource* surface) {
  wl_resource* v = wl_resource_create(client, &wp_viewport_interface, 1, id);
  wl_resource_set_implementation(v, &ViewportImplementation, SurfaceOf(surface), nullptr);
}

const struct wp_viewporter_interface ViewporterImplementation = {DestroyResource, GetViewport};

const struct wp_fractional_scale_v1_interface FractionalImplementation = {DestroyResource};

void FractionalGone(wl_resource* resource) {
  auto& c = *static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
  // The client may have made a newer object before destroying this one, which must then stay in
  // use.
  if (c.fractional == resource) c.fractional = nullptr;
}

void GetFractional(wl_client* client, wl_resource* resource, uint32_t id, wl_resource*) {
  auto& c = *static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
  wl_resource* f = wl_resource_create(client, &wp_fractional_scale_v1_interface, 1, id);
  wl_resource_set_implementation(f, &FractionalImplementation, &c, FractionalGone);
  c.fractional = f;
  // Sent at once, so the client can know its scale before it draws. The protocol counts in 120ths:
  // 150 stands for 1.25 and 180 for 1.5.
  wp_fractional_scale_v1_send_preferred_scale(f, static_cast<uint32_t>(c.setup.fractional_120));
}

const struct wp_fractional_scale_manager_v1_interface FractionalManagerImplementation = {
    DestroyResource, GetFractional};

// --- Shared memory in unusual formats only ------------------------------------------------------

void RefusePool(wl_client*, wl_resource* resource, uint32_t, int32_t fd, int32_t) {
  // A file descriptor that arrives with a request belongs to the handler, and would stay open in
  // the test's process if not closed here.
  close(fd);
  wl_resource_post_error(resource, WL_SHM_ERROR_INVALID_FORMAT, "no pools here");
}

const struct wl_shm_interface UnusualShmImplementation = [] {
  struct wl_shm_interface i {};
  i.create_pool = RefusePool;
  return i;
}();

// --- Globals ------------------------------------------------------------------------------------

template <const wl_interface* Interface, auto Implementation>
void BindGlobal(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* resource = wl_resource_create(client, Interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, Implementation, data, nullptr);
}

void BindRefusingCompositor(wl_client* client, void*, uint32_t version, uint32_t id) {
  // The error needs an object to be reported on, so the resource is made first. It gets no table,
  // as the error ends the connection.
  wl_resource* resource =
      wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
  wl_resource_post_error(resource, WL_DISPLAY_ERROR_IMPLEMENTATION, "no surfaces here");
}

void BindUnusualShm(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* resource =
      wl_resource_create(client, &wl_shm_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, &UnusualShmImplementation, data, nullptr);
  // The only format announced, so a client that needs 32-bit pixels finds none it can use.
  wl_shm_send_format(resource, WL_SHM_FORMAT_RGB565);
}

void WmBaseGone(wl_resource* resource) {
  auto& c = *static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
  // Stops PingClient from sending to an object that is gone, and leaves a newer binding alone.
  if (c.wm_base == resource) c.wm_base = nullptr;
}

void BindWmBase(wl_client* client, void* data, uint32_t version, uint32_t id) {
  auto& c = *static_cast<FakeCompositor*>(data);
  wl_resource* resource =
      wl_resource_create(client, &xdg_wm_base_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, &WmBaseImplementation, &c, WmBaseGone);
  c.wm_base = resource;
}

// Pings the client's xdg_wm_base as a compositor does to tell a hung client, one ping at a time.
void PingClient(FakeCompositor& c, Clock::time_point now) {
  // While a ping is unanswered no other goes out, so a client that hangs leaves pings one ahead of
  // pongs however long the test runs.
  if (c.wm_base == nullptr || c.ping_serial != 0 || now - c.last_ping < PingPeriod) return;
  c.ping_serial = wl_display_next_serial(c.display);
  xdg_wm_base_send_ping(c.wm_base, c.ping_serial);
  ++c.record.pings;
  c.last_ping = now;
}

void OutputGone(wl_resource* resource) {
  auto& output = *static_cast<OutputGlobal*>(wl_resource_get_user_data(resource));
  // As long as this is null, Commit sends no enter and Tick does not move the window.
  if (output.bound == resource) output.bound = nullptr;
}

const struct wl_output_interface OutputImplementation = [] {
  struct wl_output_interface i {};
  i.release = DestroyResource;
  return i;
}();

void BindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
  auto& output = *static_cast<OutputGlobal*>(data);
  wl_resource* resource =
      wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, &OutputImplementation, &output, OutputGone);
  wl_output_send_geometry(resource, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "zirkulon", "test",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, 1920, 1200, 60000);
  // Scale and done exist from version 2 on; sending them to an older binding would be a protocol
  // error.
  if (version >= 2) {
    wl_output_send_scale(resource, output.scale);
    wl_output_send_done(resource);
  }
  output.bound = resource;
}

// Answers the frame callbacks of the last period, and keeps or releases buffers.
int Tick(void* data) {
  auto& c = *static_cast<FakeCompositor*>(data);
  const auto now = Clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - c.start).count();
  const uint32_t time = static_cast<uint32_t>(ms);
  // NOTE: a hidden window's callbacks are kept, never answered, as compositors keep them.
  if (!c.setup.hidden) {
    // Works on a copy, because destroying a callback calls FrameGone, which erases it from
    // c.frames.
    for (wl_resource* frame : std::vector<wl_resource*>(c.frames)) {
      wl_callback_send_done(frame, time);
      wl_resource_destroy(frame);
    }
  }
  PingClient(c, now);
  // At 1620 ms the remainder is 620 and buffers are kept; from 1900 ms on they are released again.
  const bool keeping = c.setup.keep_buffers && ms % 1000 >= KeepFromMs && ms % 1000 < KeepUntilMs;
  if (keeping && now - c.last_commit >= SkippingGap) c.spell_skipped = true;
  if (c.keeping && !keeping) {
    for (KnownBuffer& b : c.buffers) {
      // A kept buffer may have been committed again and be on screen. It is not released here but
      // by Commit, once another replaces it.
      if (b.kept && b.resource != c.shown) wl_buffer_send_release(b.resource);
      b.kept = false;
    }
    // Counted as the spell ends, so one still running when the compositor stops is not in the
    // record.
    if (c.spell_skipped) ++c.record.keeping_spells;
    c.spell_skipped = false;
  }
  // Set last, since the test for the end of a spell compares against the previous tick. Release
  // reads it until the next one.
  c.keeping = keeping;
  // The window moves to the second output, as a user's drag would take it.
  if (c.setup.second_output_scale > 0 && !c.moved && ms >= 500 && c.surface != nullptr &&
      c.surface->entered && c.outputs[0].bound && c.outputs[1].bound) {
    // Leave goes before enter, so the client is on no output for a moment. A client that binds
    // late delays the move past 500 ms.
    wl_surface_send_leave(c.surface->resource, c.outputs[0].bound);
    wl_surface_send_enter(c.surface->resource, c.outputs[1].bound);
    c.moved = true;
  }
  // A Wayland timer fires once for each time it is set; without this there would be no further
  // frames, pings or releases.
  wl_event_source_timer_update(c.timer, static_cast<int>(FramePeriod.count()));
  return 0;
}

// Opens the socket by hand, because libwayland's own call takes the directory from the test
// process's XDG_RUNTIME_DIR. On success the display owns the descriptor and closes it; on failure
// it is closed here.
bool ListenOn(FakeCompositor& c, std::string& error) {
  const std::string path = c.runtime_dir + "/" + c.socket_name;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 8) != 0 || wl_display_add_socket_fd(c.display, fd) != 0) {
    if (fd >= 0) close(fd);
    return error = "cannot listen on " + path, false;
  }
  return true;
}

// Called before the thread starts, so a client sees the full set from the beginning. What the
// setup turns off is not announced at all.
void AddGlobals(FakeCompositor& c) {
  wl_display* d = c.display;
  if (c.setup.refuse_compositor) {
    wl_global_create(d, &wl_compositor_interface, 4, &c, BindRefusingCompositor);
  } else {
    wl_global_create(d, &wl_compositor_interface, 4, &c,
                     BindGlobal<&wl_compositor_interface, &CompositorImplementation>);
  }
  if (c.setup.usual_formats) {
    // Announces the two usual 32-bit formats and handles pools itself; the buffers it makes are
    // those wl_shm_buffer_get recognises in Commit.
    wl_display_init_shm(d);
  } else {
    wl_global_create(d, &wl_shm_interface, 1, &c, BindUnusualShm);
  }
  c.outputs[0] = {&c, c.setup.output_scale, nullptr};
  wl_global_create(d, &wl_output_interface, 2, &c.outputs[0], BindOutput);
  if (c.setup.second_output_scale > 0) {
    c.outputs[1] = {&c, c.setup.second_output_scale, nullptr};
    wl_global_create(d, &wl_output_interface, 2, &c.outputs[1], BindOutput);
  }
  if (c.setup.xdg_shell) {
    wl_global_create(d, &xdg_wm_base_interface, 1, &c, BindWmBase);
    wl_global_create(
        d, &zxdg_decoration_manager_v1_interface, 1, &c,
        BindGlobal<&zxdg_decoration_manager_v1_interface, &DecorationManagerImplementation>);
  }
  // Both come together, as a client with a fractional scale uses the viewport to give its logical
  // size.
  if (c.setup.fractional_120 > 0) {
    wl_global_create(d, &wp_viewporter_interface, 1, &c,
                     BindGlobal<&wp_viewporter_interface, &ViewporterImplementation>);
    wl_global_create(
        d, &wp_fractional_scale_manager_v1_interface, 1, &c,
        BindGlobal<&wp_fractional_scale_manager_v1_interface, &FractionalManagerImplementation>);
  }
}

void Serve(FakeCompositor* c) {
  wl_event_loop* loop = wl_display_get_event_loop(c->display);
  while (!c->stop) {
    // Waits 10 ms at most, which bounds how long StopFakeCompositor has to wait for the thread to
    // see stop.
    wl_event_loop_dispatch(loop, 10);
    // Events are only queued by the send calls, and reach the client with this flush.
    wl_display_flush_clients(c->display);
  }
}

// The handle's deleter. Stopping comes first, because destroying a thread that was not joined ends
// the process; it also clears up after a start that failed halfway.
void Destroy(FakeCompositor* c) {
  if (c == nullptr) return;
  StopFakeCompositor(*c);
  delete c;
}

}  // namespace

FakeCompositorHandle StartFakeCompositor(const FakeCompositorSetup& setup, std::string& error) {
  // Held by the handle from the first line, so each early return below removes the directory and
  // the display made so far.
  FakeCompositorHandle c(new FakeCompositor, Destroy);
  c->setup = setup;
  std::string pattern = (fs::temp_directory_path() / "zirkulon-fake-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards. A new directory
  // per compositor lets the fixed socket name be used by several tests at once.
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a runtime directory";
    return FakeCompositorHandle(nullptr, Destroy);
  }
  c->runtime_dir = pattern;
  c->socket_name = "wayland-fake";
  c->display = wl_display_create();
  if (c->display == nullptr || !ListenOn(*c, error)) return FakeCompositorHandle(nullptr, Destroy);
  AddGlobals(*c);
  c->start = c->last_commit = Clock::now();
  c->timer = wl_event_loop_add_timer(wl_display_get_event_loop(c->display), Tick, c.get());
  wl_event_source_timer_update(c->timer, static_cast<int>(FramePeriod.count()));
  // Started last: from here on the thread owns the state, so all setup has to be done before.
  c->thread = std::thread(Serve, c.get());
  return c;
}

// The full environment meant for the client. Beyond the two Wayland variables it carries only
// those listed below, each where it is set, so the desktop's own settings do not leak in.
std::vector<std::string> FakeCompositorEnvironment(const FakeCompositor& c) {
  std::vector<std::string> environment{"WAYLAND_DISPLAY=" + c.socket_name,
                                       "XDG_RUNTIME_DIR=" + c.runtime_dir};
  for (const char* keep : {"PATH", "LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = getenv(keep)) environment.push_back(std::string(keep) + "=" + value);
  }
  return environment;
}

int FakeCompositorCommits(const FakeCompositor& c) { return c.commits_now; }

// May be called more than once, as Destroy calls it again after a test did: the join, the display
// and the directory are each guarded, and the record comes back the same.
FakeCompositorRecord StopFakeCompositor(FakeCompositor& c) {
  c.stop = true;
  if (c.thread.joinable()) c.thread.join();
  // Read after the join, so no lock is needed.
  FakeCompositorRecord record = c.record;
  if (c.display != nullptr) {
    // Clients go first, while the compositor's state still exists, because destructors such as
    // SurfaceGone and FrameGone reach into it. The timer follows, before the display takes its
    // event loop along.
    wl_display_destroy_clients(c.display);
    if (c.timer) wl_event_source_remove(c.timer);
    c.timer = nullptr;
    wl_display_destroy(c.display);
    c.display = nullptr;
  }
  if (!c.runtime_dir.empty()) fs::remove_all(c.runtime_dir);
  // Cleared so that a second call does not remove the path again.
  c.runtime_dir.clear();
  return record;
}
