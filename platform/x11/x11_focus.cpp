// The X11 display path's focus: the window activates itself once it shows, unless the user (or
// the window manager) gave the focus elsewhere meanwhile, so a click made while it came up holds.
#include "platform/x11/x11_state.h"

namespace {

// Whether the event says the window lost the input focus to another window: not to one inside
// it, and not only for a grab, which gives it back.
bool LostFocus(const XEvent& event) {
  return event.type == FocusOut && event.xfocus.window == g_x11.window &&
         event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer &&
         event.xfocus.mode != NotifyGrab && event.xfocus.mode != NotifyUngrab;
}

// Looks at a queued event and leaves it queued.
Bool NoteFocusOut(Display*, XEvent* event, XPointer seen) {
  if (LostFocus(*event)) *reinterpret_cast<bool*>(seen) = true;
  return False;
}

// Whether the focus is still where it was before the window was shown: nobody, the window
// manager included, has given it to anyone since.
// NOTE: a window that already has the focus asks for nothing: the manager gave it, and an
// activation asked for now would reach the manager after any click it has yet to act on, and
// take the focus back from the window the user clicked.
bool FocusStillWhereItWas() {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(g_x11.display, &focus, &revert);  // also reads the events sent so far
  bool seen = false;
  XEvent unused;
  XCheckIfEvent(g_x11.display, &unused, NoteFocusOut, reinterpret_cast<XPointer>(&seen));
  if (g_x11.focus_lost || seen) return false;
  return focus == g_x11.focus_before || focus == None || focus == PointerRoot;
}

// Asks the window manager to activate the window, as a program the user started does.
void RequestActivation() {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = g_x11.window;
  event.xclient.message_type = g_x11.atoms.net_active_window;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // from an application
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(g_x11.display, g_x11.root, False, SubstructureNotifyMask | SubstructureRedirectMask,
             &event);
}

}  // namespace

void X11NoteFocusEvent(const XFocusChangeEvent& event) {
  XEvent any{};
  any.xfocus = event;
  if (g_x11.placement.awaiting_answer && LostFocus(any)) g_x11.focus_lost = true;
}

// Raises and activates the window, unless the focus moved since just before it was shown: to
// another window the user gave it to, or to this one.
void X11RaiseUnlessFocusMovedElsewhere() {
  if (!FocusStillWhereItWas()) return;
  XRaiseWindow(g_x11.display, g_x11.window);
  RequestActivation();
  XFlush(g_x11.display);
}
