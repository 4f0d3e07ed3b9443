/*
 * Wraps udev and Xlib as two event sources that a poll loop can use: fd() is what to wait on, and
 * read() drains the queue and says whether anything relevant happened. The open() functions return
 * an object only when it is fully set up, so the other methods use their handles unchecked.
 * monitors() is a separate query for the current layout, made after read() reports a change.
 */
#include "devices/SystemEvents.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <libudev.h>

#include <cstdlib>
#include <string>

#include "common/Logger.h"

namespace Devices::detail {

std::unique_ptr<CameraEvents> CameraEvents::open() {
  std::unique_ptr<CameraEvents> events(new CameraEvents);
  events->m_udev = udev_new();
  // The "udev" source delivers events after the udev daemon has handled them, not straight from
  // the kernel.
  if (events->m_udev) events->m_monitor = udev_monitor_new_from_netlink(events->m_udev, "udev");
  // m_monitor is null if either creation step failed. The filter is set before receiving starts,
  // so other subsystems' events are not queued. On failure the destructor releases whatever was
  // created.
  if (!events->m_monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(events->m_monitor, "video4linux", nullptr) < 0 ||
      udev_monitor_enable_receiving(events->m_monitor) < 0) {
    LOG_WRN("Camera changes are not followed: no udev monitor");
    return nullptr;
  }
  return events;
}

CameraEvents::~CameraEvents() {
  if (m_monitor) udev_monitor_unref(m_monitor);
  if (m_udev) udev_unref(m_udev);
}

int CameraEvents::fd() const { return udev_monitor_get_fd(m_monitor); }

bool CameraEvents::read() {
  bool changed = false;
  while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
    const char* action = udev_device_get_action(device);
    // Other actions, such as "change", are drained but do not count.
    if (action && (std::string(action) == "add" || std::string(action) == "remove")) changed = true;
    udev_device_unref(device);
  }
  return changed;
}

std::unique_ptr<DisplayEvents> DisplayEvents::open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  ::Display* x = XOpenDisplay(nullptr);
  if (!x) return nullptr;
  int eventBase = 0;
  int errorBase = 0;
  if (!XRRQueryExtension(x, &eventBase, &errorBase)) {
    XCloseDisplay(x);
    return nullptr;
  }
  XRRSelectInput(x, DefaultRootWindow(x), RRScreenChangeNotifyMask | RROutputChangeNotifyMask);
  // Xlib buffers the selection request; without a flush it could stay unsent while the loop waits
  // for events it asks for.
  XFlush(x);
  std::unique_ptr<DisplayEvents> events(new DisplayEvents);
  events->m_display = x;
  events->m_eventBase = eventBase;
  return events;
}

DisplayEvents::~DisplayEvents() {
  if (m_display) XCloseDisplay(static_cast<::Display*>(m_display));
}

int DisplayEvents::fd() const { return ConnectionNumber(static_cast<::Display*>(m_display)); }

bool DisplayEvents::read() {
  auto* x = static_cast<::Display*>(m_display);
  bool changed = false;
  // Drains everything, since events already moved into Xlib's queue no longer make the descriptor
  // readable.
  while (XPending(x)) {
    XEvent event;
    XNextEvent(x, &event);
    // The server assigns extension event numbers at run time, so they are offsets from the base:
    // with base 89, these are 89 and 90.
    if (event.type == m_eventBase + RRScreenChangeNotify || event.type == m_eventBase + RRNotify) {
      // Brings Xlib's cached screen size and configuration up to date.
      XRRUpdateConfiguration(&event);
      changed = true;
    }
  }
  return changed;
}

std::vector<Display> DisplayEvents::monitors() {
  auto* x = static_cast<::Display*>(m_display);
  std::vector<Display> found;
  int count = 0;
  // True asks for active monitors only.
  if (XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &count)) {
    for (int i = 0; i < count; ++i) {
      char* atom = XGetAtomName(x, monitors[i].name);
      const std::string key = atom ? atom : "";
      if (atom) XFree(atom);
      // The monitor's model name is not at hand here: its key and position.
      found.push_back({i, key, key + " - " + std::to_string(i)});
    }
    XRRFreeMonitors(monitors);
  }
  return found;
}

}  // namespace Devices::detail
