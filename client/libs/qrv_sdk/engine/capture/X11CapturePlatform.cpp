/*
 * Hands one stored display name to each X11 object the capture engine asks for, so that an empty
 * name is resolved only when that object opens its own connection.
 */
#include "capture/X11CapturePlatform.h"

#include "capture/DupGNCapture.h"
#include "capture/GDIGNCapture.h"
#include "capture/MAGGNCapture.h"
#include "capture/MonitorsListX11.h"
#include "capture/SharedItemsListX11.h"

X11CapturePlatform::X11CapturePlatform(std::string displayName) : m_displayName(std::move(displayName)) {}

SharedItemsList* X11CapturePlatform::createItemsList(GNDesktopCapture& owner) {
  return new SharedItemsListX11(owner, m_displayName);
}

// The lambda passes no name, so a platform made here follows $DISPLAY whatever name other
// instances were given.
std::shared_ptr<CapturePlatform> X11CapturePlatform::installedOrX11() {
  return installedOr([] { return std::make_shared<X11CapturePlatform>(); });
}

MonitorsList* X11CapturePlatform::createMonitorsList() {
  // Filled at once: the engine captures only once it knows a monitor.
  auto* list = new MonitorsListX11(m_displayName);
  list->update();
  return list;
}

// MAG and DUP methods are started on the monitor's geometry before they are returned; a GDI method
// is given none here. Any other type falls through to the base class.
IGNCapture* X11CapturePlatform::createMethod(int32_t type, const MonitorsList::Monitor& geometry,
                                             bool scaleToDefaultDpi) {
  if (type == IGNCapture::GDI) return new GDIGNCapture(scaleToDefaultDpi, m_displayName);
  if (type == IGNCapture::MAG) {
    auto* method = new MAGGNCapture(scaleToDefaultDpi, m_displayName);
    method->start(geometry);
    return method;
  }
  if (type == IGNCapture::DUP) {
    auto* method = new DupGNCapture(scaleToDefaultDpi, m_displayName);
    method->start(geometry);
    return method;
  }
  return CapturePlatform::createMethod(type, geometry, scaleToDefaultDpi);
}
