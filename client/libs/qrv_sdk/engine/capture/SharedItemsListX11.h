// The shareable windows of an X11 desktop: the window manager's client list
// for the item lists, and a walk of the root's children before every capture
// for the masks.
//
// Windows are clients of the window manager (_NET_CLIENT_LIST_STACKING; the
// root's children when no manager runs). Desktop and dock windows are system
// windows that follow desktopShared. A process is told by _NET_WM_PID or, for
// clients that do not set it, by the X server's record of the client's
// process; the "thread" of a window is the X client that owns it.
//
// Threads: every operation runs under the capture engine's lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/SharedItems.h"

class X11Display;
struct xcb_connection_t;

class SharedItemsListX11 : public SharedItemsList {
 public:
  SharedItemsListX11(GNDesktopCapture& owner, const std::string& displayName = std::string());
  ~SharedItemsListX11() override;

  void enumerate() override;
  void addPendingWindow(SharedItem& process, SharedItem& pending) override;
  bool isPointShared(int32_t x, int32_t y) override;
  bool isForegroundWindowShared(const MonitorsList::Monitor& monitor) override;
  void buildWindowLists(SILConfig& config) override;
  // No more news of the root's children until the next walk.
  void stopWalking() override;
  bool windowRect(WindowHandle window, CaptureRect& rect) override;

  // window is a client window (or an unmanaged top-level window).
  bool isWindowShared(WindowHandle window, SILConfig& config);

  // What the list knows of a window's process.
  struct ProcessInfo {
    uint32_t pid = 0;
    // The owning X client (its resource base).
    uint32_t client = 0;
    std::string path;
    std::string baseName;
  };
  ProcessInfo processOf(WindowHandle window);
  // The executable behind a process id, from procRoot's (/proc) record of
  // it: its path and base name; a process that cannot be read keeps the
  // base name "Process #<pid>" and an empty path, one whose executable only
  // its owner may read is named by its process name (path and base name).
  static ProcessInfo imageOfProcess(uint32_t pid, const std::string& procRoot = "/proc");
  // The client window inside a top-level frame (the frame itself when it
  // carries WM_STATE), or 0 for an unmanaged window.
  WindowHandle clientOf(WindowHandle frame);

  // Windows that were in the foreground lately (the active window, and the
  // top window under its centre), with the captures they stay masked for
  // when a walk does not return them: a window the walk missed, or one that
  // came up between two walks, is not shared by mistake. Lives across
  // captures; only while the desktop is not shared.
  static constexpr int kForegroundCaptures = 20;
  std::map<WindowHandle, int> recentForeground;

  std::map<WindowHandle, SharedItem*> listedWindows;
  // Owned; rebuilt by every enumeration.
  std::map<WindowHandle, SharedItem*> systemWindows;
  const uint32_t ownProcessId;

 private:
  void processWindow(WindowHandle window);
  void addSystemWindow(WindowHandle window, const std::string& title, uint32_t pid, uint32_t tid);
  void clearSystemWindows();
  bool isViewable(WindowHandle window);

  ProcessInfo cachedProcessOf(WindowHandle window);
  // Asks the server for the root's children into m_children.
  bool readChildren();
  // The active window and the client under its centre, asked of the server
  // only when the root's children or properties changed.
  void readForeground();

  std::unique_ptr<X11Display> m_x;
  // The walk before every capture asks for every child of the root at once
  // on a connection of its own, only when that connection has heard of a
  // change to them since, and remembers what does not change while a
  // window lives: the client inside each frame and the process of windows
  // the lists do not hold. Both are pruned to the windows of the last walk.
  xcb_connection_t* m_xcb = nullptr;
  std::map<WindowHandle, WindowHandle> m_clientCache;
  std::map<WindowHandle, ProcessInfo> m_processCache;
  // The root's children at the last walk, bottom first, and those of them
  // that are viewable with their rectangles (frames, not clients).
  std::vector<uint32_t> m_lastChildren;
  std::vector<WindowEntry> m_children;
  bool m_walked = false;
  // Whether the connection is told of changes to the root's children: from
  // the first walk until captures stop, so that no news piles up unread.
  bool m_watching = false;
  // The foreground windows as last read (0: none).
  WindowHandle m_active = 0;
  WindowHandle m_underActive = 0;
  bool m_foregroundRead = false;
};
