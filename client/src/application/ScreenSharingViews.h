// What the screen-sharing adaptor hands to on the SDK's threads, without
// going through the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Application {

// The render stream of a received screen share. Thread: called on SDK
// threads, one call at a time.
class IScreenSharingView {
 public:
  virtual ~IScreenSharingView() = default;
  virtual void updateSnapshot(const uint8_t* pixels, int width, int height, int stride, int left, int top) = 0;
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
