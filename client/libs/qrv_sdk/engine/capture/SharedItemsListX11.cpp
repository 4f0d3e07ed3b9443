/*
 * Finds the windows of an X display, sorts them into main, secondary and system windows for the
 * shared list, and works out for each capture which areas must be masked. Properties and single
 * windows are read through Xlib, while a second connection, through XCB, watches the root and
 * reads its children in one batch. enumerate fills listedWindows and systemWindows;
 * buildWindowLists later resolves each child of the root to its client window and asks
 * isWindowShared, which relies on those two maps. The client and process caches carry answers from
 * one capture to the next.
 */
#include "capture/SharedItemsListX11.h"

#include <sys/stat.h>
#include <unistd.h>

// Our own headers first: the X11 headers define None, Status and Bool.
#include "capture/GNDesktopCapture.h"
#include "capture/X11Display.h"
#include "common/Logger.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// The comparisons are strict, so touching edges do not overlap: a window ending at 1920 is not on
// a monitor that starts at 1920.
bool strictOverlap(const CaptureRect& a, const MonitorsList::Monitor& m) {
  return m.left < a.right && a.left < m.right && m.top < a.bottom && a.top < m.bottom;
}

}  // namespace

SharedItemsListX11::SharedItemsListX11(GNDesktopCapture& owner, const std::string& displayName)
    : SharedItemsList(owner), ownProcessId(static_cast<uint32_t>(getpid())),
      m_x(std::make_unique<X11Display>(displayName)) {
  if (!m_x->display()) return;
  const std::string name = displayName.empty() ? defaultDisplayName() : displayName;
  m_xcb = xcb_connect(name.c_str(), nullptr);
  // xcb_connect does not return null on failure; the error shows here, and even a failed
  // connection has to be freed with xcb_disconnect. With m_xcb null, buildWindowLists returns
  // empty lists.
  if (xcb_connection_has_error(m_xcb)) {
    xcb_disconnect(m_xcb);
    m_xcb = nullptr;
  }
}

// An empty event mask keeps events from piling up on a connection nobody polls. The flush is
// needed because no reply is awaited that would send the request. With the flags cleared, the next
// buildWindowLists subscribes again and walks the tree afresh; m_lastChildren may stay, being just
// a guess at what to ask.
void SharedItemsListX11::stopWalking() {
  if (!m_xcb || !m_watching) return;
  const uint32_t none = 0;
  xcb_change_window_attributes(m_xcb, static_cast<xcb_window_t>(m_x->root()), XCB_CW_EVENT_MASK, &none);
  xcb_flush(m_xcb);
  m_watching = false;
  m_walked = false;
  m_foregroundRead = false;
}

SharedItemsListX11::~SharedItemsListX11() {
  clearSystemWindows();
  if (m_xcb) xcb_disconnect(m_xcb);
}

// An entry outlives a capture only while its window is still met in the walk; buildWindowLists
// drops the others, since the server can give a freed window id to another program.
SharedItemsListX11::ProcessInfo SharedItemsListX11::cachedProcessOf(WindowHandle window) {
  auto it = m_processCache.find(window);
  if (it != m_processCache.end()) return it->second;
  return m_processCache[window] = processOf(window);
}

void SharedItemsListX11::clearSystemWindows() {
  for (auto& [window, item] : systemWindows) delete item;
  systemWindows.clear();
}

bool SharedItemsListX11::isViewable(WindowHandle window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(m_x->display(), window, &attributes)) return false;
  return attributes.map_state == IsViewable;
}

// The pid the window itself declares comes first; the X server's own knowledge of the client fills
// in when that property is missing. If neither gives one, pid stays 0 and the name becomes
// "Process #0".
SharedItemsListX11::ProcessInfo SharedItemsListX11::processOf(WindowHandle window) {
  ProcessInfo info;
  Display* d = m_x->display();
  if (!d) return info;
  std::vector<unsigned long> values;
  if (m_x->getLongs(window, "_NET_WM_PID", XA_CARDINAL, values, 1) && !values.empty())
    info.pid = static_cast<uint32_t>(values[0]);
  XResClientIdSpec spec{static_cast<XID>(window), XRES_CLIENT_ID_XID_MASK | XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  if (XResQueryClientIds(d, 1, &spec, &count, &ids) == Success) {
    for (long i = 0; i < count; ++i) {
      // This identifies the connection that made the window, so windows from one connection share
      // it. It takes the place of the thread id in SharedItem::extra.
      if (ids[i].spec.mask & XRES_CLIENT_ID_XID_MASK) info.client = static_cast<uint32_t>(ids[i].spec.client);
      if (info.pid == 0 && (ids[i].spec.mask & XRES_CLIENT_ID_PID_MASK)) {
        const pid_t pid = XResGetClientPid(&ids[i]);
        if (pid > 0) info.pid = static_cast<uint32_t>(pid);
      }
    }
    XResClientIdsDestroy(count, ids);
  }
  const ProcessInfo image = imageOfProcess(info.pid);
  info.path = image.path;
  info.baseName = image.baseName;
  return info;
}

namespace {

// The first line (or, with nul, the text up to the first NUL) of a small
// file; false when it cannot be read or is empty.
bool readFirst(const std::string& file, char end, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::getline(in, text, end);
  return !text.empty();
}

// A path without a slash comes back whole, as a command line may hold just "xterm".
std::string lastPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Falls back step by step: the executable's path, then the short process name, then the first word
// of the command line, and last "Process #" with the number and an empty path. When the link
// cannot be read, the short name also serves as the path, because getProcessItem groups processes
// into applications by it.
SharedItemsListX11::ProcessInfo SharedItemsListX11::imageOfProcess(uint32_t pid, const std::string& procRoot) {
  ProcessInfo info;
  info.pid = pid;
  char text[64];
  std::snprintf(text, sizeof text, "Process #%u", pid);
  info.baseName = text;
  const std::string folder = procRoot + "/" + std::to_string(pid);
  struct stat status;
  if (pid == 0 || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    LOG_FLT("Can't open process %u", pid);
    return info;
  }
  // The process's name, which anyone may read; the executable's path only
  // the process's owner (or root).
  std::string name;
  if (readFirst(folder + "/comm", '\n', name)) {
    std::vector<char> buffer(4096);
    // readlink adds no terminating NUL, so the path is built from the returned length.
    const ssize_t n = ::readlink((folder + "/exe").c_str(), buffer.data(), buffer.size() - 1);
    if (n > 0) {
      info.path.assign(buffer.data(), static_cast<size_t>(n));
      // The name is cut to 15 bytes; the executable's is whole.
      info.baseName = lastPart(info.path);
    } else {
      LOG_FLT("AppInfoProvider::getImageFileNameByPID - can't get module file name extended for process %u ERROR: %d",
              pid, errno);
      info.baseName = name;
      info.path = name;
    }
    return info;
  }
  // No name: the program the process was started as.
  std::string image;
  if (readFirst(folder + "/cmdline", '\0', image)) {
    info.path = image;
    info.baseName = lastPart(image);
  } else {
    LOG_FLT("Can't get process image file name for process %u. ERROR: %d", pid, errno);
  }
  return info;
}

WindowHandle SharedItemsListX11::clientOf(WindowHandle frame) {
  // Breadth first: the client is normally one level down, in a frame window.
  std::vector<WindowHandle> level{frame};
  // Four levels are searched, the frame itself being the first, which bounds the round trips.
  // WM_STATE is set by the window manager on the windows it manages, so a menu or tooltip normally
  // has none and the answer is 0; callers then use the frame itself.
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<WindowHandle> next;
    for (WindowHandle w : level) {
      if (m_x->hasProperty(w, "WM_STATE")) return w;
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned int n = 0;
      if (XQueryTree(m_x->display(), w, &root, &parent, &children, &n)) {
        next.insert(next.end(), children, children + n);
        if (children) XFree(children);
      }
    }
    level.swap(next);
  }
  return 0;
}

// These items belong to systemWindows, keep id 0 and are not registered with any configuration:
// their sharing follows desktopShared. emplace does not overwrite, so for a window seen twice the
// older item is deleted and replaced by hand.
void SharedItemsListX11::addSystemWindow(WindowHandle window, const std::string& title, uint32_t pid,
                                         uint32_t tid) {
  auto* item = new SharedItem;
  item->type = SharedItem::Window;
  item->title = title;
  item->window = window;
  item->processId = pid;
  item->extra = tid;
  auto [it, inserted] = systemWindows.emplace(window, item);
  if (!inserted) {
    delete it->second;
    it->second = item;
  }
}

void SharedItemsListX11::enumerate() {
  // Cleared before anything can return: the map points at items of the last tree, which refresh
  // deletes after this call.
  listedWindows.clear();
  clearSystemWindows();
  Display* d = m_x->display();
  if (!d) return;
  if (ownWindow && listOwnWindowFirst) processWindow(ownWindow);
  std::vector<unsigned long> clients;
  if (!m_x->getLongs(m_x->root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, clients)) {
    // No window manager: the root's children are the windows.
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, m_x->root(), &root, &parent, &children, &n)) {
      clients.assign(children, children + n);
      if (children) XFree(children);
    }
  }
  // Top of the stacking order first, as the masks see them.
  std::reverse(clients.begin(), clients.end());
  for (unsigned long w : clients) {
    if (ownWindow && listOwnWindowFirst && w == ownWindow) continue;
    processWindow(w);
  }
}

void SharedItemsListX11::processWindow(WindowHandle w) {
  if (ignoredWindows.count(w)) return;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(m_x->display(), w, &attributes)) return;
  if (attributes.map_state != IsViewable) return;
  std::vector<unsigned long> state;
  if (m_x->getLongs(w, "_NET_WM_STATE", XA_ATOM, state)) {
    // A minimized window may still be mapped, and this state is then what tells it apart.
    const unsigned long hidden = m_x->atom("_NET_WM_STATE_HIDDEN");
    if (std::find(state.begin(), state.end(), hidden) != state.end()) return;
  }
  const ProcessInfo process = processOf(w);
  if (process.pid == ownProcessId && ownWindow && hideOtherOwnWindows && w != ownWindow) return;

  std::string title = m_x->windowTitle(w);
  if (title.empty() && w != ownWindow && (attributes.width <= 0 || attributes.height <= 0)) return;

  std::vector<unsigned long> types;
  m_x->getLongs(w, "_NET_WM_WINDOW_TYPE", XA_ATOM, types);
  auto hasType = [&](const char* name) {
    const unsigned long a = m_x->atom(name);
    return std::find(types.begin(), types.end(), a) != types.end();
  };
  // The desktop and the panels are not offered for selection, but they are remembered so that
  // isWindowShared can treat them as part of the desktop.
  if (hasType("_NET_WM_WINDOW_TYPE_DESKTOP") || hasType("_NET_WM_WINDOW_TYPE_DOCK")) {
    addSystemWindow(w, title, process.pid, process.client);
    return;
  }
  if (title.empty()) {
    char text[64];
    std::snprintf(text, sizeof text, "HWND:%p", reinterpret_cast<void*>(static_cast<uintptr_t>(w)));
    title = text;
  }

  // The own window is always a main one, whatever type it declares. A window without a type counts
  // as normal unless it is transient. A dialog whose parent is unmapped, or is the root, stays a
  // main window.
  bool secondary = false;
  Window transientFor = 0;
  const bool transient = XGetTransientForHint(m_x->display(), w, &transientFor) && transientFor != 0;
  if (w == ownWindow) {
    secondary = false;
  } else if (hasType("_NET_WM_WINDOW_TYPE_UTILITY") || hasType("_NET_WM_WINDOW_TYPE_TOOLBAR") ||
             hasType("_NET_WM_WINDOW_TYPE_MENU") || hasType("_NET_WM_WINDOW_TYPE_SPLASH")) {
    secondary = true;
  } else if (hasType("_NET_WM_WINDOW_TYPE_DIALOG") || transient) {
    // A dialog stands beside a visible parent; without one it is the main
    // window of its process.
    secondary = transient && transientFor != m_x->root() && isViewable(transientFor);
  } else if (!types.empty() && !hasType("_NET_WM_WINDOW_TYPE_NORMAL")) {
    // Menus, tooltips, notifications and the like.
    secondary = true;
  }

  if (secondary) {
    if (attributes.width <= 0 || attributes.height <= 0) return;
    addSecondaryWindow(w, process.pid, process.client, title, process.baseName, process.path);
    return;
  }
  // Later lookups go from handle to item here. A secondary window enters the map through
  // addPendingWindow, and until then its process decides for it.
  listedWindows[w] = addWindow(w, process.pid, process.client, title, process.baseName, process.path);
}

// A process item's title is the base name and its name the full path, so addWindow finds this same
// process again by pid and path. The pending item's extra carries the connection id.
void SharedItemsListX11::addPendingWindow(SharedItem& process, SharedItem& pending) {
  listedWindows[pending.window] = addWindow(pending.window, process.processId, pending.extra, pending.title,
                                            process.title, process.name);
}

// The order matters: ignored windows win over everything, system windows follow the desktop, and a
// listed window needs state 3 of its own, whatever its process has. For the rest a process at 3 or
// 1 decides, and a partly shared one leaves it to the default for new items.
bool SharedItemsListX11::isWindowShared(WindowHandle w, SILConfig& config) {
  if (ignoredWindows.count(w)) return true;
  if (systemWindows.count(w)) return config.desktopShared;
  if (auto it = listedWindows.find(w); it != listedWindows.end())
    return config.getItemState(it->second->id) == kStateShared;
  // A window the lists do not hold (a menu, a tooltip): its process decides.
  const ProcessInfo process = cachedProcessOf(w);
  // A panel's menu comes from the same process and connection as the panel, so it is shown or
  // masked with the desktop.
  for (const auto& [window, item] : systemWindows)
    if (item->processId == process.pid && item->extra == process.client) return config.desktopShared;
  return config.isProcessSelected(process.pid);
}

bool SharedItemsListX11::readChildren() {
  // Stays false until the walk succeeds, so that a failed one is repeated at the next capture.
  m_walked = false;
  m_children.clear();
  const xcb_window_t root = static_cast<xcb_window_t>(m_x->root());
  // Every question at once, then every answer. The children of the last
  // walk are asked about with the tree itself, so that a walk in which no
  // window came costs one round trip; answers nobody needs are dropped.
  struct Asked {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    bool used;
  };
  auto ask = [this](xcb_window_t w) {
    return Asked{w, xcb_get_window_attributes(m_xcb, w), xcb_get_geometry(m_xcb, w), false};
  };
  const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(m_xcb, root);
  std::vector<Asked> asked;
  asked.reserve(m_lastChildren.size());
  for (xcb_window_t w : m_lastChildren) asked.push_back(ask(w));
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_xcb, treeCookie, nullptr);
  if (!tree) {
    for (const Asked& a : asked) {
      xcb_discard_reply(m_xcb, a.attributes.sequence);
      xcb_discard_reply(m_xcb, a.geometry.sequence);
    }
    m_lastChildren.clear();
    return false;
  }
  const int n = xcb_query_tree_children_length(tree);
  const xcb_window_t* children = xcb_query_tree_children(tree);
  // Both lists are bottom first and mostly the same: each child's questions
  // are found from where the last one's were.
  std::vector<size_t> index(static_cast<size_t>(n));
  const size_t previous = asked.size();
  size_t from = 0;
  // Say the last walk had A, B, C and the tree now holds A, C, D. A is found at 0, C at 2 after
  // passing B, and D nowhere, so it is asked about now and stored at 3; B stays unused and its
  // answers are discarded below. The search covers the first previous entries, and when there are
  // none the loop does not run, so the modulo never divides by zero.
  for (int i = 0; i < n; ++i) {
    size_t k = previous;
    for (size_t step = 0; step < previous; ++step) {
      const size_t j = (from + step) % previous;
      if (!asked[j].used && asked[j].window == children[i]) {
        k = j;
        break;
      }
    }
    if (k == previous) {
      k = asked.size();
      asked.push_back(ask(children[i]));
    } else {
      from = k + 1;
    }
    asked[k].used = true;
    index[static_cast<size_t>(i)] = k;
  }
  for (const Asked& a : asked) {
    if (a.used) continue;
    xcb_discard_reply(m_xcb, a.attributes.sequence);
    xcb_discard_reply(m_xcb, a.geometry.sequence);
  }
  m_lastChildren.assign(children, children + n);
  for (int i = 0; i < n; ++i) {
    const Asked& q = asked[index[static_cast<size_t>(i)]];
    // A window gone since the tree was read answers with an error.
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(m_xcb, q.attributes, &error);
    std::free(error);
    error = nullptr;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_xcb, q.geometry, &error);
    std::free(error);
    // Input-only windows take clicks but draw nothing, so they need no mask.
    if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class != XCB_WINDOW_CLASS_INPUT_ONLY) {
      WindowEntry entry;
      const int bw = g->border_width;
      // The position is that of the border's outer corner, while the size leaves the border out,
      // so it is added for both sides: x 100, width 800 and border 2 end at 904.
      entry.rect = {g->x, g->y, g->x + g->width + 2 * bw, g->y + g->height + 2 * bw};
      entry.hasRect = true;
      entry.window = children[i];
      if (!entry.rect.empty()) m_children.push_back(entry);
    }
    std::free(a);
    std::free(g);
  }
  std::free(tree);
  m_walked = true;
  return true;
}

void SharedItemsListX11::buildWindowLists(SILConfig& config) {
  windowEntries.clear();
  notSharedWindows.clear();
  if (!m_x->display() || !m_xcb) return;
  // Every change to the root's children (one made, gone, mapped, unmapped,
  // moved, resized, restacked or reparented) arrives as an event: while none
  // came, the last walk's answers stand and the server is not asked. The
  // server is told so before a walk reads the tree, so that no change after
  // it goes unseen.
  if (!m_watching) {
    // The root's properties too: the window manager names the active
    // window there.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_xcb, static_cast<xcb_window_t>(m_x->root()), XCB_CW_EVENT_MASK, &mask);
    m_watching = true;
    m_walked = false;
    m_foregroundRead = false;
  }
  bool changed = !m_walked;
  bool propertyChanged = false;
  // The queue is drained without blocking. The mask strips the bit that marks events sent by other
  // clients. Whatever is not a property change counts as a change to the tree, which at worst
  // costs one walk too many.
  while (xcb_generic_event_t* event = xcb_poll_for_event(m_xcb)) {
    if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY)
      propertyChanged = true;
    else
      changed = true;
    std::free(event);
  }
  if (xcb_connection_has_error(m_xcb)) return;
  if (changed && !readChildren()) return;
  if (!config.desktopShared) {
    // A change to the tree matters here as well, since another window may now lie at the middle of
    // the active one.
    if (changed || propertyChanged || !m_foregroundRead) readForeground();
    for (WindowHandle w : {m_active, m_underActive})
      if (w) recentForeground[w] = kForegroundCaptures;
  }
  // The caches are rebuilt from the windows met in this walk and swapped in afterwards, so entries
  // of closed windows disappear.
  std::map<WindowHandle, WindowHandle> clients;
  std::map<WindowHandle, ProcessInfo> processes;
  // Every child of the root, however many, top first: a window left out
  // would stay unmasked.
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
    WindowEntry entry = *it;
    const WindowHandle frame = entry.window;
    auto cached = m_clientCache.find(frame);
    const WindowHandle client = cached != m_clientCache.end() ? cached->second : clientOf(frame);
    clients[frame] = client;
    entry.window = client ? client : frame;
    if (auto p = m_processCache.find(entry.window); p != m_processCache.end()) processes.insert(*p);
    entry.shared = isWindowShared(entry.window, config);
    // isWindowShared may just have added this entry through cachedProcessOf; without the copy the
    // swap below would lose it.
    if (auto p = m_processCache.find(entry.window); p != m_processCache.end()) processes.insert(*p);
    if (!entry.shared) notSharedWindows.insert(entry.window);
    windowEntries.push_back(entry);
    // The walk returned this window, so it needs no extra entry; it may have been noted under its
    // client's id or its frame's.
    recentForeground.erase(entry.window);
    recentForeground.erase(frame);
  }
  m_clientCache.swap(clients);
  m_processCache.swap(processes);
  // Foreground windows the walk did not return are masked for a while.
  for (auto it = recentForeground.begin(); it != recentForeground.end();) {
    // The count falls by one for each capture that masks the window: with 2 left it is masked now
    // and in the next capture, then dropped. While the window stays active the count is set anew
    // each time. Sharing the desktop, or a window no longer visible, ends it early.
    WindowEntry missed;
    missed.window = it->first;
    if (config.desktopShared || it->second <= 0 || !isViewable(missed.window) ||
        !windowRect(missed.window, missed.rect) || missed.rect.empty()) {
      it = recentForeground.erase(it);
      continue;
    }
    missed.hasRect = true;
    missed.shared = false;
    notSharedWindows.insert(missed.window);
    windowEntries.push_back(missed);
    --it->second;
    ++it;
  }
  // The desktop itself, under everything.
  Display* d = m_x->display();
  WindowEntry desktop;
  desktop.window = m_x->root();
  desktop.rect = {0, 0, DisplayWidth(d, m_x->screen()), DisplayHeight(d, m_x->screen())};
  desktop.hasRect = true;
  desktop.shared = config.desktopShared;
  if (!desktop.shared) notSharedWindows.insert(desktop.window);
  windowEntries.push_back(desktop);
}

void SharedItemsListX11::readForeground() {
  // Set before the reads, so that a failed one is not repeated until the tree or a root property
  // changes.
  m_foregroundRead = true;
  m_active = 0;
  m_underActive = 0;
  Display* d = m_x->display();
  std::vector<unsigned long> active;
  if (!d || !m_x->getLongs(m_x->root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, active, 1) || active.empty() || !active[0])
    return;
  m_active = static_cast<WindowHandle>(active[0]);
  CaptureRect rect;
  if (!windowRect(m_active, rect)) return;
  // Arithmetic halving, as for any rectangle of the screen.
  const int cx = (rect.left + rect.right) >> 1, cy = (rect.top + rect.bottom) >> 1;
  int rx = 0, ry = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d, m_x->root(), m_x->root(), cx, cy, &rx, &ry, &child) || !child) return;
  const WindowHandle client = clientOf(child);
  const WindowHandle under = client ? client : static_cast<WindowHandle>(child);
  // The child found is the topmost one at the centre of the active window. If it belongs to
  // another window, such as a popup lying over the middle, that one is remembered as well.
  if (under != m_active) m_underActive = under;
}

// A point over no child of the root shows the bare desktop, so desktopShared answers for it.
bool SharedItemsListX11::isPointShared(int32_t x, int32_t y) {
  SILConfig& config = owner.mainConfig();
  Display* d = m_x->display();
  if (!d) return config.desktopShared;
  int rx = 0, ry = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d, m_x->root(), m_x->root(), x, y, &rx, &ry, &child) || child == 0)
    return config.desktopShared;
  const WindowHandle client = clientOf(child);
  return isWindowShared(client ? client : child, config);
}

// With no active window the desktop's setting answers. An active window that cannot be read, or
// that lies wholly off the given monitor, counts as not shared.
bool SharedItemsListX11::isForegroundWindowShared(const MonitorsList::Monitor& monitor) {
  SILConfig& config = owner.mainConfig();
  Display* d = m_x->display();
  if (!d) return config.desktopShared;
  std::vector<unsigned long> active;
  if (!m_x->getLongs(m_x->root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, active, 1) || active.empty() ||
      active[0] == 0)
    return config.desktopShared;
  const Window w = active[0];
  XWindowAttributes a;
  int x = 0, y = 0;
  Window child = 0;
  if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, m_x->root(), 0, 0, &x, &y, &child))
    return false;
  if (!strictOverlap({x, y, x + a.width, y + a.height}, monitor)) return false;
  return isWindowShared(w, config);
}

// A client inside a frame reports its position relative to that frame, so its origin is translated
// to root coordinates. The border is left out here, unlike in readChildren. An empty rectangle
// also gives false.
bool SharedItemsListX11::windowRect(WindowHandle window, CaptureRect& rect) {
  Display* d = m_x->display();
  if (!d || !window) return false;
  XWindowAttributes a;
  int x = 0, y = 0;
  Window child = 0;
  if (!XGetWindowAttributes(d, window, &a) || !XTranslateCoordinates(d, window, m_x->root(), 0, 0, &x, &y, &child))
    return false;
  rect = {x, y, x + a.width, y + a.height};
  return !rect.empty();
}
