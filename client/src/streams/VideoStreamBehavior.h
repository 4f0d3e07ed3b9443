// The page behaviour "ucc-video-stream": an element bound to a render stream
// by the number its "src" (or "data-src") names. On the element's bind
// request it takes the element's video destination and registers itself at
// the stream; the stream's frames then go to the destination, the shared
// screen's remote cursor to the page as "update-cursor-pos" and
// "update-cursor-image".
//
// Threading: the engine's callbacks on the UI thread; the RenderDestination
// calls on the drawing stream's thread.
#pragma once

#include <mutex>

#include "streams/RenderDestination.h"
#include "ui/engine/Behavior.h"

namespace sciter {
class video_destination;
}

namespace Streams {

class IStreamsController;

// The registry the behaviours register at; the application sets it while
// the streams exist (null otherwise). UI thread.
void setRegistry(IStreamsController* registry);
IStreamsController* registry();

// The integer a "src" text names: leading blanks skipped, an optional "-",
// the digits up to the first other character; -1 for none.
int32_t streamNumberOf(const char* text);

class ucc_video_stream : public sciter::event_handler, public RenderDestination {
 public:
  // The whiteboard is drawn on a tick of the element that shows it.
  static constexpr int32_t kWhiteboardStream = 500;
  static constexpr unsigned kWhiteboardTickMs = 33;
  ucc_video_stream() = default;

  uint32_t subscription() override { return uie::kHandleBehaviorEvent | uie::kHandleTimer; }
  void attached(uie::Element* he) override;
  void detached(uie::Element* he) override;
  bool handleEvent(uie::Element* he, uie::BehaviorEvent& event) override;

  bool isAlive() override;
  void renderFrame(int32_t width, int32_t height, const uint8_t* data, uint32_t byteSize, int32_t stride) override;
  void renderFrame(int32_t width, int32_t height, const uint8_t* data, uint32_t byteSize) override;
  void postCursorPosition(int32_t x, int32_t y) override;
  void postCursorImage(const std::vector<uint8_t>& image, int32_t hotSpotX, int32_t hotSpotY) override;

  // Stores the size; true when it differs from the last one.
  bool updateFrameSize(int32_t width, int32_t height);
  int32_t number() const { return number_; }

 protected:
  ~ucc_video_stream() override;

 private:
  // A custom event from the element to the bind target, posted.
  void postToPage(const char* name, uie::Value data);

  sciter::video_destination* destination_ = nullptr;
  uie::Element* element_ = nullptr;
  uie::Element* target_ = nullptr;
  int32_t number_ = -1;
  unsigned whiteboardTimer_ = 0;  // the GLib source of stream 500's tick
  std::mutex sizeLock_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class video_ucc_factory : public sciter::behavior_factory {
 public:
  video_ucc_factory() : behavior_factory("ucc-video-stream") {}
  sciter::event_handler* create(uie::Element*) override { return new ucc_video_stream(); }
};

}  // namespace Streams
