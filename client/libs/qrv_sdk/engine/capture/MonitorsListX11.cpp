#include "capture/MonitorsListX11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <vector>

#include "capture/DWM.h"
#include "capture/X11Display.h"
#include "common/Logger.h"

namespace {

const char kInternalPanelName[] = "Mobile PC Display";

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string outputEdidName(X11Display& x, RROutput output) {
  Display* d = x.display();
  const Atom edidAtom = x.atom("EDID");
  if (!edidAtom) return std::string();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XRRGetOutputProperty(d, output, edidAtom, 0, 128, False, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
      data && format == 8)
    name = MonitorsListX11::edidDisplayName(data, count);
  if (data) XFree(data);
  return name;
}

}  // namespace

MonitorsListX11::MonitorsListX11(const std::string& displayName)
    : m_x(std::make_unique<X11Display>(displayName)) {
  QRV_LOG(Log::MA1, "MonitorsListX11::MonitorsListX11()");
}

MonitorsListX11::~MonitorsListX11() { QRV_LOG(Log::MA1, "MonitorsListX11::~MonitorsListX11()"); }

std::string MonitorsListX11::edidDisplayName(const uint8_t* edid, size_t size) {
  // Four 18-byte descriptors from byte 54; a display descriptor starts with
  // three zero bytes, then its tag.
  for (size_t offset = 54; offset + 18 <= size && offset <= 108; offset += 18) {
    const uint8_t* block = edid + offset;
    if (block[0] != 0 || block[1] != 0 || block[2] != 0 || block[3] != 0xFC) continue;
    std::string name;
    for (size_t i = 5; i < 18 && block[i] != 0x0A && block[i] != 0; ++i) {
      // Printable ASCII only: the name lands in labels and log lines.
      if (block[i] >= 0x20 && block[i] < 0x7F) name += static_cast<char>(block[i]);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
  }
  return std::string();
}

std::string MonitorsListX11::monitorName(const std::string& edidName, const std::string& outputName,
                                         const std::string& monitor) {
  if (!edidName.empty()) return edidName;
  if (startsWith(outputName, "eDP") || startsWith(outputName, "LVDS") || startsWith(outputName, "DSI"))
    return kInternalPanelName;
  return monitor;
}

void MonitorsListX11::update() {
  count = 0;
  Display* d = m_x->display();
  if (d) {
    int n = 0;
    XRRMonitorInfo* list = XRRGetMonitors(d, m_x->root(), True, &n);
    XRRScreenResources* resources = list ? XRRGetScreenResourcesCurrent(d, m_x->root()) : nullptr;
    for (int i = 0; list && i < n; ++i) {
      const XRRMonitorInfo& info = list[i];
      Monitor m;
      char* atomName = XGetAtomName(d, info.name);
      m.deviceName = atomName ? atomName : "";
      if (atomName) XFree(atomName);
      std::string outputName, edidName;
      if (info.noutput > 0 && resources) {
        if (XRROutputInfo* output = XRRGetOutputInfo(d, resources, info.outputs[0])) {
          outputName.assign(output->name, static_cast<size_t>(output->nameLen));
          XRRFreeOutputInfo(output);
        }
        edidName = outputEdidName(*m_x, info.outputs[0]);
      }
      m.name = monitorName(edidName, outputName, m.deviceName);
      m.left = info.x;
      m.top = info.y;
      m.right = info.x + info.width;
      m.bottom = info.y + info.height;
      DWM::getMonitorDpi(info.width, info.height, info.mwidth, info.mheight, m.dpiX, m.dpiY);
      LOG_DBG("DPI for monitor #%i - %ux%u", count, m.dpiX, m.dpiY);
      m.number = count + 1;
      m.label = makeLabel(m);
      if (count < static_cast<int32_t>(monitors.size()))
        monitors[static_cast<size_t>(count)] = m;
      else
        monitors.push_back(m);
      ++count;
    }
    if (resources) XRRFreeScreenResources(resources);
    if (list) XRRFreeMonitors(list);
  }
  monitors.resize(static_cast<size_t>(count));
}
