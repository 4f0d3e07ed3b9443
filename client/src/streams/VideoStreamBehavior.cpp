/*
 * Connects a page element to a numbered render stream. attached reads the number, the bind request
 * supplies the video destination and registers this object with the registry, and from then on
 * frames pass through renderFrame to that destination while cursor changes become page events. The
 * last frame size is shared between the binding and the drawing side under sizeLock_; it decides
 * when the destination must be started anew. detached takes the steps back, ending with the
 * release of the object itself.
 */
#include "streams/VideoStreamBehavior.h"

#include <cctype>
#include <climits>

#include <glib.h>

#include "common/Logger.h"
#include "streams/SharingStreams.h"
#include "streams/IStreamsController.h"
#include "ui/engine/Events.h"
#include "ui/engine/VideoDestination.h"

namespace Streams {

namespace {

IStreamsController*& currentRegistry() {
  static IStreamsController* registry = nullptr;
  return registry;
}

}  // namespace

void setRegistry(IStreamsController* registry) { currentRegistry() = registry; }
IStreamsController* registry() { return currentRegistry(); }

// Text " 12px" gives 12 and "-3" gives -3. The limit is tested after every digit, so the 64-bit
// value cannot overflow however long the text is: 2147483648 already returns -1.
int32_t streamNumberOf(const char* text) {
  if (!text) return -1;
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (!*text) return -1;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  int64_t value = 0;
  while (std::isdigit(static_cast<unsigned char>(*text))) {
    value = value * 10 + (*text - '0');
    if (value > INT32_MAX) return -1;
    ++text;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

ucc_video_stream::~ucc_video_stream() {
  // Gives back the reference taken when the destination was bound.
  if (destination_) destination_->asset_release();
}

void ucc_video_stream::attached(uie::Element* he) {
  element_ = he;
  std::optional<std::string> src = he ? he->attribute("src") : std::nullopt;
  // An empty src counts as missing: src="" with data-src="300" gives 300. With neither, the number
  // is -1.
  if ((!src || src->empty()) && he) src = he->attribute("data-src");
  number_ = src ? streamNumberOf(src->c_str()) : -1;
}

bool ucc_video_stream::handleEvent(uie::Element* he, uie::BehaviorEvent& event) {
  // The phase bits are masked off, so the request is recognised in whichever phase it arrives.
  if ((event.cmd & ~uie::kPhaseMask) != uie::kVideoBindRequest) return false;
  sciter::video_destination* destination = event.videoDestination;
  if (!destination) return true;
  {
    // With the size zeroed, the next frame counts as a size change and starts the new destination,
    // even when the picture is as large as before.
    std::lock_guard<std::mutex> guard(sizeLock_);
    width_ = 0;
    height_ = 0;
  }
  if (destination != destination_) {
    // The new destination is referenced before the old one is released. Binding the same one again
    // leaves its count alone, so one release in the destructor is enough.
    destination->asset_add_ref();
    if (destination_) destination_->asset_release();
    destination_ = destination;
  }
  element_ = he;
  target_ = event.target ? event.target : he;
  LOG_EVT("[video] Attached ucc for %d %p", number_, static_cast<void*>(this));
  // Registered only once destination and target are set, since frames may arrive on the stream's
  // thread from here on.
  if (auto* r = registry()) r->registerStream(number_, this);
  // The whiteboard is not pushed: the element looks at the painter on a
  // timer and the stream draws what changed.
  if (number_ == kWhiteboardStream && !whiteboardTimer_)
    whiteboardTimer_ = g_timeout_add(kWhiteboardTickMs, [](gpointer) -> gboolean {
      renderWhiteboard(registry());
      return G_SOURCE_CONTINUE;
    }, nullptr);
  return true;
}

void ucc_video_stream::detached(uie::Element*) {
  LOG_EVT("[video] Detached ucc for %d %p", number_, static_cast<void*>(this));
  // The timer and the registration end before asset_release, which may destroy this object; no
  // member may be used after it.
  if (whiteboardTimer_) g_source_remove(whiteboardTimer_);
  whiteboardTimer_ = 0;
  if (auto* r = registry()) r->unregisterStream(number_, this);
  asset_release();
}

bool ucc_video_stream::isAlive() { return destination_ && destination_->is_alive(); }

bool ucc_video_stream::updateFrameSize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> guard(sizeLock_);
  bool changed = false;
  if (width != width_) {
    width_ = width;
    changed = true;
  }
  if (height != height_) {
    height_ = height;
    changed = true;
  }
  return changed;
}

void ucc_video_stream::renderFrame(int32_t width, int32_t height, const uint8_t* data, uint32_t byteSize) {
  if (!destination_) return;
  // Two frames of 640 by 480 start the destination once; a following 1280 by 720 frame starts it
  // again before its pixels are passed on. sizeLock_ is already free during these calls.
  if (updateFrameSize(width, height)) destination_->start_streaming(width, height, sciter::COLOR_SPACE_RGB32);
  destination_->render_frame(data, byteSize);
}

void ucc_video_stream::renderFrame(int32_t width, int32_t height, const uint8_t* data, uint32_t byteSize,
                                   int32_t stride) {
  if (!destination_) return;
  if (updateFrameSize(width, height)) destination_->start_streaming(width, height, sciter::COLOR_SPACE_RGB32);
  destination_->render_frame(data, byteSize, stride);
}

void ucc_video_stream::postCursorPosition(int32_t x, int32_t y) {
  if (!isAlive()) {
    LOG_WRN("[streams] Failed to post cursor pos. Not alive.");
    return;
  }
  uie::Value data = uie::Value::map();
  data.set("x", uie::Value(x));
  data.set("y", uie::Value(y));
  // The position is in the picture's pixels: the page places the pointer by
  // the picture's size as last started, for it scales the picture itself.
  int32_t width = 0, height = 0;
  {
    // Both values are copied under one lock, so a bind or resize on another thread cannot pair a
    // new width with an old height.
    std::lock_guard<std::mutex> guard(sizeLock_);
    width = width_;
    height = height_;
  }
  data.set("width", uie::Value(width));
  data.set("height", uie::Value(height));
  postToPage("update-cursor-pos", std::move(data));
}

void ucc_video_stream::postCursorImage(const std::vector<uint8_t>& image, int32_t hotSpotX, int32_t hotSpotY) {
  if (!isAlive()) {
    LOG_WRN("[streams] Failed to post cursor image. Not alive.");
    return;
  }
  std::vector<uie::Value> bytes;
  bytes.reserve(image.size());
  // Each byte becomes one integer from 0 to 255 in the page's array.
  for (uint8_t b : image) bytes.emplace_back(static_cast<int32_t>(b));
  uie::Value data = uie::Value::map();
  data.set("imageBytes", uie::Value::array(std::move(bytes)));
  data.set("hotSpotX", uie::Value(hotSpotX));
  data.set("hotSpotY", uie::Value(hotSpotY));
  postToPage("update-cursor-image", std::move(data));
}

void ucc_video_stream::postToPage(const char* name, uie::Value data) {
  uie::BehaviorEvent event = uie::makeCustomEvent(name, std::move(data));
  // Both pointers are stored by the bind request, as is the destination that isAlive tests, so the
  // callers' check also ensures that a bind has taken place. The target is the element itself when
  // the request named none.
  event.source = element_;
  event.target = target_;
  uie::fireEvent(event, true);
}

}  // namespace Streams
