// The share windows on X11: owners through WM_TRANSIENT_FOR, "keep above"
// through the window manager's _NET_WM_STATE, their place over the shared area, click-through as an empty
// input shape, and focus through _NET_ACTIVE_WINDOW. One display
// connection of its own, opened on first use; without a display nothing
// happens. Each change waits for the server, so that a request of another
// connection (the toolkit's) made next already sees it.
#include "platform/PlatformLinux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include "common/Logger.h"

namespace {

Display* display() {
  static Display* d = [] {
    Display* opened = XOpenDisplay(nullptr);
    if (!opened) LOG_WRN("[Platform] no X display: the share windows are not arranged");
    return opened;
  }();
  return d;
}

void sendToRoot(Display* d, Window w, const char* type, long a0, long a1, long a2) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = a0;
  e.xclient.data.l[1] = a1;
  e.xclient.data.l[2] = a2;
  e.xclient.data.l[3] = 1;  // a normal application
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// Above the other windows (or back among them), for the window manager and
// for a window that it maps later.
void setAbove(Display* d, Window w, bool above) {
  const Atom state = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
  sendToRoot(d, w, "_NET_WM_STATE", above ? 1 : 0, static_cast<long>(state), 0);
  const Atom wmState = XInternAtom(d, "_NET_WM_STATE", False);
  if (above)
    XChangeProperty(d, w, wmState, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&state), 1);
}

void setOwner(Display* d, Window w, Window owner) {
  if (owner)
    XSetTransientForHint(d, w, owner);
  else
    XDeleteProperty(d, w, XA_WM_TRANSIENT_FOR);
}

}  // namespace

void PlatformLinux::arrangeShareWindows(const ShareWindowHandles& windows, bool reset) {
  Display* d = display();
  if (!d) return;
  for (uintptr_t w : {windows.share, windows.highlight}) {
    if (!w) continue;
    setOwner(d, static_cast<Window>(w), reset ? 0 : static_cast<Window>(windows.main));
    setAbove(d, static_cast<Window>(w), !reset);
    if (!reset && windows.right > windows.left && windows.bottom > windows.top)
      XMoveResizeWindow(d, static_cast<Window>(w), windows.left, windows.top,
                        static_cast<unsigned>(windows.right - windows.left),
                        static_cast<unsigned>(windows.bottom - windows.top));
  }
  XSync(d, False);
}

void PlatformLinux::setClickThrough(uintptr_t window, bool clickThrough) {
  Display* d = display();
  if (!d || !window) return;
  const Window w = static_cast<Window>(window);
  if (clickThrough) {
    XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  } else {
    XShapeCombineMask(d, w, ShapeInput, 0, 0, None, ShapeSet);
    // A window over its owner (the sharing window over the meeting window
    // on the shared monitor) leaves the owner's clicks to the owner: its
    // tools stay in reach while the window takes the pointer.
    Window owner = 0, child = 0;
    XWindowAttributes a{};
    int ox = 0, oy = 0, wx = 0, wy = 0;
    if (XGetTransientForHint(d, w, &owner) && owner && XGetWindowAttributes(d, owner, &a) &&
        a.map_state == IsViewable && XTranslateCoordinates(d, owner, DefaultRootWindow(d), 0, 0, &ox, &oy, &child) &&
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &wx, &wy, &child)) {
      XRectangle r{static_cast<short>(ox - wx), static_cast<short>(oy - wy), static_cast<unsigned short>(a.width),
                   static_cast<unsigned short>(a.height)};
      XShapeCombineRectangles(d, w, ShapeInput, 0, 0, &r, 1, ShapeSubtract, Unsorted);
    }
  }
  XSync(d, False);
}

void PlatformLinux::focusWindow(uintptr_t window) {
  Display* d = display();
  if (!d || !window) return;
  sendToRoot(d, static_cast<Window>(window), "_NET_ACTIVE_WINDOW", 1, CurrentTime, 0);
  XSync(d, False);
}

void PlatformLinux::keepAbove(uintptr_t window) {
  Display* d = display();
  if (!d || !window) return;
  setAbove(d, static_cast<Window>(window), true);
  XSync(d, False);
}
