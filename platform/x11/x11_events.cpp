// The X11 display path's event poll: the queued close (the close box, a stop signal, a lost
// server), the window manager's ping, repaints, the placement's answers, a manager that arrives
// late, monitor changes, and the desktop's new DPI. Never waits.
#include <X11/Xatom.h>

#include "platform/common/window_close.h"
#include "platform/x11/x11_state.h"

namespace {

// The window manager checks that we still answer: the message goes back to the root.
void AnswerPing(const XClientMessageEvent& ping) {
  XEvent pong{};
  pong.xclient = ping;
  pong.xclient.window = g_x11.root;
  XSendEvent(g_x11.display, g_x11.root, False, SubstructureNotifyMask | SubstructureRedirectMask,
             &pong);
  XFlush(g_x11.display);
}

bool HandleClientMessage(const XClientMessageEvent& message) {
  if (message.message_type != g_x11.atoms.wm_protocols || message.format != 32) return false;
  const Atom protocol = static_cast<Atom>(message.data.l[0]);
  if (protocol == g_x11.atoms.wm_delete_window) QueueWindowClose();
  if (protocol == g_x11.atoms.net_wm_ping) AnswerPing(message);
  return true;
}

// NOTE: a window manager that starts after the window showed frames it where the window was,
// often with its title bar above the screen: the corner goes where it was asked for again.
bool HandleRootProperty(const XPropertyEvent& event) {
  if (event.atom != g_x11.atoms.net_supporting_wm_check || event.state != PropertyNewValue) {
    return false;
  }
  X11PlaceAgain(event.serial);
  return true;
}

bool HandleProperty(const XPropertyEvent& event) {
  // The desktop changed its resources (xrdb, a settings daemon): Xft.dpi may be another.
  if (event.window == g_x11.resource_root && event.atom == XA_RESOURCE_MANAGER) {
    X11FollowResources();
    return true;
  }
  if (event.window == g_x11.root) return HandleRootProperty(event);
  if (event.window != g_x11.window || event.atom != g_x11.atoms.net_frame_extents ||
      event.state != PropertyNewValue) {
    return false;
  }
  // NOTE: the frame was not known when the scale was chosen; with it the window may not fit.
  if (g_x11.dpi >= 2 * 96) X11RefitScale();
  return X11FollowFrameExtents();
}

bool HandleConfigure(const XConfigureEvent& event) {
  if (event.window != g_x11.window) return false;
  g_x11.monitor_changed = true;  // it may have moved onto another monitor
  if (X11FollowPlacement(event)) X11RaiseUnlessFocusMovedElsewhere();
  return true;
}

bool HandleExpose(const XExposeEvent& event) {
  if (event.count != 0 || !g_x11.screen.open) return false;
  X11RepaintImage();
  return true;
}

bool HandleReparent(const XReparentEvent& event) {
  if (event.window != g_x11.window || event.parent == g_x11.root) return false;
  X11PlaceAgain(event.serial);
  return true;
}

// Whether the event was one the window acts on; all others are dropped by the same poll.
bool HandleEvent(const XEvent& event) {
  switch (event.type) {
    case ClientMessage:
      return HandleClientMessage(event.xclient);
    case Expose:
      return HandleExpose(event.xexpose);
    case ConfigureNotify:
      return HandleConfigure(event.xconfigure);
    case ReparentNotify:
      return HandleReparent(event.xreparent);
    case PropertyNotify:
      return HandleProperty(event.xproperty);
    case FocusOut:
      X11NoteFocusEvent(event.xfocus);
      return false;
    default:
      if (!X11IsMonitorChange(event)) return false;
      g_x11.monitor_changed = true;
      return true;
  }
}

}  // namespace

int X11PollWindowEvent() {
  if (TakeWindowClose()) return WindowCloseEvent;
  // NOTE: events nothing here acts on (a busy window manager's root properties, a focus
  // change) go in the same poll, so that no flood of them can delay a close request.
  while (g_x11.display != nullptr && !g_x11.display_lost && XPending(g_x11.display) > 0) {
    XEvent event;
    XNextEvent(g_x11.display, &event);
    if (HandleEvent(event)) return event.type;
  }
  return 0;
}
