// One connection to the X server for one user of the desktop capture, and
// the window properties the capture reads.
//
// Errors the server reports for a connection made here (a window that went
// away between two requests) are counted and logged, never fatal; errors of
// other connections in the process go to the handler that was installed
// before ours.
//
// Threads: a connection is used by one thread at a time (its owner's lock).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

class X11Display {
 public:
  // displayName empty: $DISPLAY. Connects at once; display() is null when
  // that failed or there is no display.
  explicit X11Display(const std::string& displayName = std::string());
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  Display* display() const { return m_display; }
  unsigned long root() const { return m_root; }
  int screen() const { return m_screen; }

  unsigned long atom(const char* name);
  // Errors reported for this connection so far (a round trip makes the
  // count include every request sent before).
  uint64_t errorCount();
  // A round trip.
  void sync();

  // 32-bit properties (windows, atoms, cardinals) as longs.
  bool getLongs(unsigned long window, const char* property, unsigned long type,
                std::vector<unsigned long>& out, long maxItems = 1 << 16);
  // Text of _NET_WM_NAME, else WM_NAME.
  std::string windowTitle(unsigned long window);
  bool hasProperty(unsigned long window, const char* property);
  // Bytes of an 8-bit property (up to maxBytes).
  bool getBytes(unsigned long window, unsigned long property, std::vector<uint8_t>& out,
                long maxBytes = 1 << 16);

 private:
  Display* m_display = nullptr;
  unsigned long m_root = 0;
  int m_screen = 0;
};

// The display name the capture uses: $DISPLAY, or empty.
std::string defaultDisplayName();
