// What the screen-sharing adaptor hands to on the SDK's threads, without
// going through the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "meetingclient/Types.h"

namespace Application {

// The render stream of a received screen share. Thread: called on SDK
// threads, one call at a time.
class IScreenSharingView {
 public:
  virtual ~IScreenSharingView() = default;
  // 32-bit pixels 0xAARRGGBB valid during the call, the part shown, the row
  // stride in bytes and the presenter's screen-state flags.
  virtual void updateSnapshot(const uint8_t* pixels, int width, int height, const tb::types::Rect& shown, int stride,
                              int screenStateFlags) = 0;
  // The last two values are the cursor position; empty means no cursor.
  virtual void updateCursorPosition(const std::vector<int>& positions) = 0;
  virtual void updateCursorImage(const std::vector<uint8_t>& image, int hotSpotX, int hotSpotY) = 0;
};

// The remote-control side of the local clipboard. Thread: called on SDK
// threads, one call at a time.
class IDirectorView {
 public:
  virtual ~IDirectorView() = default;
  // Fills the out-arguments with the local clipboard's text as UTF-8.
  virtual void getClipboardContent(int& format, std::vector<uint8_t>& text, std::vector<uint8_t>& data) = 0;
  // Puts received content on the local clipboard.
  virtual void setClipboardContent(int format, const std::vector<uint8_t>& text,
                                   const std::vector<uint8_t>& data) = 0;
};

}  // namespace Application
