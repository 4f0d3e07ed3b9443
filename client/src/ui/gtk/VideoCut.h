// A rectangle of a window (x, y, width, height) that a page layer above a
// video element takes: the native picture leaves it to the page. The same
// rectangle gives the part of the window a video element shows in (inside
// every scrolling or clipping box around it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace uie::gtk {

struct VideoCut {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// The most cuts one video element takes.
inline constexpr size_t kMostVideoCuts = 64;

}  // namespace uie::gtk
