// Kept apart from the sources that name the program's Screen namespace,
// which Xlib's own Screen type would clash with.
#include "application/XTray.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <string>

namespace Application {

bool xTrayPresent() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

}  // namespace Application
