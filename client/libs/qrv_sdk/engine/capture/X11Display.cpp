/*
 * Opens an X connection, reads window properties over it and keeps a count of the errors the
 * server reports for it. Xlib has one error handler per process, so the connections share a table
 * keyed by Display pointer, and a mutex guards that table. Requests are buffered and their errors
 * arrive later, which is why a caller who wants to know whether a request failed compares
 * errorCount() before and after it. Without a display, the property readers return false or empty
 * text.
 */
#include "capture/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "common/Logger.h"

namespace {

std::mutex g_errorLock;
// The connections made here and the errors counted for each.
std::map<Display*, uint64_t> g_errors;  // guarded by g_errorLock
XErrorHandler g_previousHandler = nullptr;
bool g_handlerInstalled = false;

// Returning 0 lets the program go on, where Xlib's default handler would end the process. A
// display missing from the table belongs to someone else, so its error is passed on.
int onXError(Display* display, XErrorEvent* event) {
  XErrorHandler previous;
  {
    std::lock_guard<std::mutex> guard(g_errorLock);
    auto it = g_errors.find(display);
    if (it != g_errors.end()) {
      ++it->second;
      QRV_LOG(Log::DG2, "X11 error %u (request %u.%u) for resource 0x%lx", event->error_code,
              event->request_code, event->minor_code, event->resourceid);
      return 0;
    }
    // Copied under the lock but called after its release, so a previous handler that leads back
    // here can't deadlock on the mutex.
    previous = g_previousHandler;
  }
  return previous ? previous(display, event) : 0;
}

}  // namespace

std::string defaultDisplayName() {
  const char* name = std::getenv("DISPLAY");
  return name ? name : "";
}

X11Display::X11Display(const std::string& displayName) {
  const std::string name = displayName.empty() ? defaultDisplayName() : displayName;
  if (name.empty()) return;
  m_display = XOpenDisplay(name.c_str());
  if (!m_display) {
    LOG_FLT("X11 - can't open display %s", name.c_str());
    return;
  }
  m_screen = DefaultScreen(m_display);
  m_root = RootWindow(m_display, m_screen);
  std::lock_guard<std::mutex> guard(g_errorLock);
  g_errors[m_display] = 0;
  // Installed once per process: a second XSetErrorHandler would return onXError itself as the
  // previous handler, and foreign errors would then recurse without end.
  if (!g_handlerInstalled) {
    g_previousHandler = XSetErrorHandler(onXError);
    g_handlerInstalled = true;
  }
}

X11Display::~X11Display() {
  if (!m_display) return;
  // Closing flushes and syncs, which can still deliver errors; the table entry has to outlive it,
  // or they would go to the previous handler.
  XCloseDisplay(m_display);
  std::lock_guard<std::mutex> guard(g_errorLock);
  g_errors.erase(m_display);
}

unsigned long X11Display::atom(const char* name) { return m_display ? XInternAtom(m_display, name, False) : 0; }

uint64_t X11Display::errorCount() {
  if (!m_display) return 0;
  XSync(m_display, False);
  std::lock_guard<std::mutex> guard(g_errorLock);
  return g_errors[m_display];
}

void X11Display::sync() {
  if (m_display) XSync(m_display, False);
}

// Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, hence the cast to
// unsigned long. A property of another type yields false; an existing but empty one yields true
// with out empty.
bool X11Display::getLongs(unsigned long window, const char* property, unsigned long type,
                          std::vector<unsigned long>& out, long maxItems) {
  out.clear();
  if (!m_display) return false;
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(m_display, window, atom(property), 0, maxItems, False, type, &actualType,
                         &format, &count, &after, &data) != Success)
    return false;
  const bool ok = data && format == 32 && actualType == type;
  if (ok) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return ok;
}

bool X11Display::getBytes(unsigned long window, unsigned long property, std::vector<uint8_t>& out,
                          long maxBytes) {
  out.clear();
  if (!m_display) return false;
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is asked in 4-byte units, rounded up: 4096 bytes become 1024 units, 5 bytes become
  // 2.
  if (XGetWindowProperty(m_display, window, property, 0, (maxBytes + 3) / 4, False, AnyPropertyType,
                         &actualType, &format, &count, &after, &data) != Success)
    return false;
  const bool ok = data && format == 8;
  if (ok) out.assign(data, data + count);
  if (data) XFree(data);
  return ok;
}

// An empty _NET_WM_NAME counts as absent and falls back to WM_NAME. The bytes are copied as they
// are, without converting the encoding.
std::string X11Display::windowTitle(unsigned long window) {
  std::vector<uint8_t> bytes;
  const unsigned long netName = atom("_NET_WM_NAME");
  if (getBytes(window, netName, bytes, 4096) && !bytes.empty()) return std::string(bytes.begin(), bytes.end());
  if (getBytes(window, XA_WM_NAME, bytes, 4096)) return std::string(bytes.begin(), bytes.end());
  return std::string();
}

// Asks for zero units, so no value is transferred; the server still reports the type, which is
// None (0) when the property doesn't exist.
bool X11Display::hasProperty(unsigned long window, const char* property) {
  if (!m_display) return false;
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int rc = XGetWindowProperty(m_display, window, atom(property), 0, 0, False, AnyPropertyType,
                                    &actualType, &format, &count, &after, &data);
  if (data) XFree(data);
  return rc == Success && actualType != 0;
}
