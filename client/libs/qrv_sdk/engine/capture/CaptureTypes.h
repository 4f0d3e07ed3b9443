// Small value types shared by the desktop capture.
#pragma once

#include <cstdint>

// A top-level window as the capture knows it: an X11 window id.
using WindowHandle = unsigned long;

// A rectangle, right and bottom exclusive.
struct CaptureRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const CaptureRect&) const = default;
};

struct CapturePoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const CapturePoint&) const = default;
};
