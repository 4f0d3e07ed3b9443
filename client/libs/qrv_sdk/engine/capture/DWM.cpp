/*
 * Asks the X server about compositing and hidden windows over one xcb connection, and computes DPI
 * from monitor sizes without it. The first question makes the connection and later ones reuse it,
 * all under m_lock, which is held while waiting for the replies. What cannot be read falls back to
 * composition off and window not hidden.
 */
#include "capture/DWM.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Logger.h"
#include "common/SOM.h"

namespace {

DWM* g_dwm = nullptr;

// Registered during static initialisation; created and destroyed with the
// other library objects.
const bool g_registered = [] {
  Utils::SOM::instance().addHandler(new Utils::StdSOMHandler<DWM>(25, 25, &g_dwm));
  return true;
}();

// The 0 in the request lets the server create an unknown name, so XCB_ATOM_NONE here stands for a
// failed request. xcb replies are heap blocks that the caller frees.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name),
                            nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// 2560 pixels over 597 mm give (650240 + 2985) / 5970 = 109, where the exact value is about 108.9;
// the added half of the divisor does the rounding.
uint32_t dpiOf(int32_t px, int32_t mm) {
  if (mm <= 0 || px <= 0) return 96;
  // Rounded to the nearest whole DPI: px / (mm / 25.4).
  return static_cast<uint32_t>((static_cast<int64_t>(px) * 254 + mm * 5) / (static_cast<int64_t>(mm) * 10));
}

}  // namespace

DWM* DWM::instance() {
  (void)g_registered;
  return g_dwm;
}

DWM::DWM(const char* displayName) {
  QRV_LOG(Log::MA1, "DWM::DWM()");
  const char* name = displayName ? displayName : std::getenv("DISPLAY");
  if (name) m_displayName = name;
}

xcb_connection_t* DWM::connectionLocked() {
  if (m_connectTried) return m_connection;
  // Set before the attempt, so a failure is remembered and later questions get null at once
  // instead of connecting again.
  m_connectTried = true;
  if (m_displayName.empty()) {
    LOG_DBG("DWM - no display, composition off");
    return nullptr;
  }
  xcb_connection_t* c = xcb_connect(m_displayName.c_str(), &m_screen);
  if (xcb_connection_has_error(c)) {
    LOG_FLT("DWM - can't connect to display %s", m_displayName.c_str());
    // xcb_connect returns an object even when it fails, and that still has to be released.
    xcb_disconnect(c);
    return nullptr;
  }
  m_connection = c;
  return m_connection;
}

DWM::~DWM() {
  QRV_LOG(Log::MA1, "DWM::~DWM()");
  if (m_connection) xcb_disconnect(m_connection);
}

bool DWM::isCompositionEnabled() {
  std::lock_guard<std::mutex> guard(m_lock);
  xcb_connection_t* c = connectionLocked();
  if (!c) return false;
  // The selection's name ends in the screen number that xcb_connect filled in: _NET_WM_CM_S0 for
  // screen 0.
  const std::string selection = "_NET_WM_CM_S" + std::to_string(m_screen);
  const xcb_atom_t atom = internAtom(c, selection.c_str());
  if (atom == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
  if (!reply) return false;
  const bool owned = reply->owner != XCB_WINDOW_NONE;
  std::free(reply);
  return owned;
}

bool DWM::isNotCloaked(WindowHandle window) {
  std::lock_guard<std::mutex> guard(m_lock);
  xcb_connection_t* c = connectionLocked();
  if (!c) return true;
  const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
  const xcb_atom_t hidden = internAtom(c, "_NET_WM_STATE_HIDDEN");
  if (state == XCB_ATOM_NONE || hidden == XCB_ATOM_NONE) return true;
  // Errors (a window that is gone) come back as a null reply.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window), state, XCB_ATOM_ATOM, 0, 64), nullptr);
  if (!reply) return true;
  bool notHidden = true;
  // A window without the property answers with format 0 and counts as not hidden.
  if (reply->format == 32) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The length is in bytes, 4 to an atom; the request limits the list to 64 atoms.
    const int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count; ++i)
      if (atoms[i] == hidden) notHidden = false;
  }
  std::free(reply);
  return notHidden;
}

void DWM::getMonitorDpi(int32_t widthPx, int32_t heightPx, int32_t widthMm, int32_t heightMm,
                        uint32_t& dpiX, uint32_t& dpiY) {
  dpiX = dpiOf(widthPx, widthMm);
  dpiY = dpiOf(heightPx, heightMm);
}
