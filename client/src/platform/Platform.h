// The application's operating-system layer: what differs between systems
// sits behind this base and its one implementation, PlatformLinux.
//
// Threads: the UI thread, except the text conversions, which any thread may
// call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Platform {
 public:
  virtual ~Platform() = default;

  // A count on the main window's task-bar entry; the base answers false.
  virtual bool setBadge(int count);
  // 0 stops, 1 flashes the task-bar entry, 2 the entry and the caption.
  virtual void flashWindow(int kind);

  // The windows shown over a shared monitor, by native window handle (0 is
  // none). The base changes nothing.
  struct ShareWindowHandles {
    uintptr_t main = 0;
    uintptr_t share = 0;
    uintptr_t highlight = 0;
    // The shared area on the screen, which the share and highlight windows
    // cover; empty while it is not known.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  };
  // Orders the meeting's share windows for the sharing now on: owned by the
  // main window, kept above the others and over the shared area; reset lays
  // them out as if sharing were off.
  virtual void arrangeShareWindows(const ShareWindowHandles& windows, bool reset);
  // A click-through window lets every mouse event reach what lies below it;
  // otherwise it takes the pointer but over its owner, whose clicks stay
  // the owner's.
  virtual void setClickThrough(uintptr_t window, bool clickThrough);
  virtual void focusWindow(uintptr_t window);
  // Keeps the window above the others without activating, moving or sizing it.
  virtual void keepAbove(uintptr_t window);

  // UTF-8 and wide text, up to the first zero character.
  static std::wstring utf8ToWide(std::string_view text);
  static std::string wideToUtf8(std::wstring_view text);
};
