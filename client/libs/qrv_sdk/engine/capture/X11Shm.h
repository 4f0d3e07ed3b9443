// A shared-memory segment attached to the X server, for grabs and pixmaps
// that the server writes straight into our memory. Private to the X11
// sources of the capture (it carries the X11 headers).
//
// Threads: the owner's, with its display connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/X11Display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

struct X11Shm {
  XShmSegmentInfo info{};
  bool attached = false;

  // A segment of bytes, attached; false (and nothing held) on any failure.
  // The segment goes away with its last user.
  bool create(X11Display& x, size_t bytes);
  // Detaches and unmaps; the display must still be open.
  void free(X11Display& x);
  uint8_t* data() const { return reinterpret_cast<uint8_t*>(info.shmaddr); }
};
