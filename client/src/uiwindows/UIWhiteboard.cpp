/*
 * Turns pointer and key input on a page element into whiteboard strokes or remote-control
 * messages, and copies the painter's bitmap out as a snapshot. Attaching takes the running
 * conference's controllers and subscribes to tool, director and frame geometry changes, which
 * maintain the flags and the two fits that input handling reads. The mouse path is picked from
 * those flags, and both paths convert points through a fit, so they depend on the page's box
 * report and on a frame. Detaching drops the subscriptions before the controllers and calls
 * asset_release last.
 */
#include "uiwindows/UIWhiteboard.h"

#include <cstring>
#include <utility>

#include "common/FrameTrace.h"
#include "common/Logger.h"
#include "libglintor/WhiteBoardPainter.h"
#include "meeting/screensharing/DirectorController.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/WhiteboardController.h"
#include "meetingclient/MeetingFeatures.h"
#include "platform/DirectorKeys.h"
#include "streams/IStreamsController.h"
#include "streams/Stream.h"
#include "streams/VideoStreamBehavior.h"
#include "ui/engine/Binding.h"

namespace sciter {

namespace {

constexpr int32_t kWhiteboardStream = 500;
constexpr int32_t kWatchedScreenStream = 300;
constexpr int32_t kRemoteControlling = 2;

// With no phase bit set, the command can be compared directly with the kMouse constants, as the
// mouse handlers do.
bool bubbling(uint32_t cmd) { return (cmd & uie::kPhaseMask) == 0; }

// The wire's modifier bits: shift 1, control 2, alt 8.
uint32_t modifierBits(uint32_t altState) {
  // Control with alt gives 2 | 8 = 10; other bits of altState are dropped.
  uint32_t bits = 0;
  if (altState & uie::kShiftKey) bits |= 1;
  if (altState & uie::kControlKey) bits |= 2;
  if (altState & uie::kAltKey) bits |= 8;
  return bits;
}

// Keys without a character, sent at key down.
bool isSpecialKey(uint32_t code) {
  switch (code) {
    case 256: case 257: case 258: case 259: case 261: case 262: case 263: case 264: case 265:
    case 266: case 267: case 268: case 269: case 335: case 343: case 347:
      return true;
    default:
      return code >= 290 && code <= 301;
  }
}

// The edit shortcuts the other side takes as its own (A, C, F, V, X, Z).
bool isEditShortcut(uint32_t code) {
  return code == 65 || code == 67 || code == 70 || code == 86 || code == 88 || code == 90;
}

// One character as UTF-8; code points past the range or in the surrogate
// block give nothing.
std::string utf8Of(uint32_t c) {
  // The lead byte carries the top bits and each later byte six more: 0x20AC becomes E2 82 AC.
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return out;
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x110000) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

}  // namespace

// Takes the smaller of the two ratios so that the whole frame fits, and centres it along the other
// axis. An 800x600 box with a 1600x900 frame has ratios 0.5 and 0.67: the scale is 0.5, the
// picture 800x450, and its top lies 75 below the box's. Each path leaves a scale above zero, which
// map divides by.
void WhiteboardFit::refit() {
  if (box.width <= 0 || box.height <= 0 || !hasFrame || frame.width <= 0 || frame.height <= 0) {
    // A zero-sized frame counts as none: there is nothing to divide by.
    scale = 1.0;
    return;
  }
  const double rw = double(box.width) / frame.width;
  const double rh = double(box.height) / frame.height;
  if (rw > rh) {
    scale = rh;
    const auto w = static_cast<int32_t>(frame.width * rh);
    picture = {box.x + (box.width - w) / 2, box.y, w, box.height};
  } else {
    scale = rw;
    const auto h = static_cast<int32_t>(frame.height * rw);
    picture = {box.x, box.y + (box.height - h) / 2, box.width, h};
  }
}

// Moves the point from the box's origin to the picture's, undoes the scale and adds the frame's
// offset. In that 800x600 box, point (400, 300) gives dx 400 and dy 225, so board point (800, 450)
// for a frame at the origin. On false, bx and by are left unwritten.
bool WhiteboardFit::map(int32_t px, int32_t py, int32_t& bx, int32_t& by) const {
  const int64_t dx = int64_t{box.x} - picture.x + px;
  const int64_t dy = int64_t{box.y} - picture.y + py;
  // The far edges count as inside the picture.
  if (dx < 0 || dy < 0 || dx > picture.width || dy > picture.height) return false;
  bx = static_cast<int32_t>(dx / scale) + frame.x;
  by = static_cast<int32_t>(dy / scale) + frame.y;
  return true;
}

// ---- whiteboard

void UIWhiteboard::attached(uie::Element* he) {
  element_ = he;
  drawing_ = false;
  sharing_ = Meeting::currentScreenSharingController();
  if (sharing_) {
    board_ = sharing_->whiteboardController();
    director_ = sharing_->director();
    if (board_) {
      // The connection reports later changes only; the read after it picks up a tool chosen before
      // the attach.
      boardConnection_ = board_->stateChanged.connect([this] { toolActive_ = board_->state().tool != 0; });
      toolActive_ = board_->state().tool != 0;
    }
    if (director_) {
      directorConnection_ = director_->stateChanged.connect([this] { updateRemoteControl(); });
      updateRemoteControl();
    }
  }
  // An element without a src attribute compares unequal, so it counts as a board.
  watchedScreen_ = he && he->attribute("src") == std::to_string(kWatchedScreenStream);
  if (auto* streams = Streams::registry()) {
    // Streams that already have a frame are read once below, so the fits need not wait for the
    // next geometry change.
    geometryConnection_ = streams->geometryChanged.connect(
        [this](int32_t n, int32_t w, int32_t h, tb::types::Rect r) { onFrameGeometry(n, w, h, r); });
    for (int32_t n : {kWhiteboardStream, kWatchedScreenStream})
      if (auto stream = streams->getStream(n)) {
        const Streams::FrameGeometry g = stream->getGeometry();
        onFrameGeometry(n, g.width, g.height, g.rect);
      }
  }
}

void UIWhiteboard::detached(uie::Element*) {
  element_ = nullptr;
  // The board's handler uses board_ without a check, so it must be disconnected before board_ is
  // reset.
  boardConnection_.disconnect();
  directorConnection_.disconnect();
  geometryConnection_.disconnect();
  if (drawing_ && board_) {
    // A stroke cut by the detach ends where it was last drawn to.
    const int32_t tool = board_->state().tool;
    // Pen and Eraser are the tools whose moves drawingMouse hands to the painter, so these strokes
    // have a last drawn point.
    auto* painter = board_->painterObject();
    if (painter && (tool == Meeting::WhiteboardController::Pen || tool == Meeting::WhiteboardController::Eraser))
      painter->finishItem();
  }
  drawing_ = false;
  sharing_.reset();
  board_.reset();
  director_.reset();
  // Gives back the creation reference, which may destroy this object, so nothing may follow it.
  asset_release();
}

void UIWhiteboard::updateRemoteControl() {
  const bool was = remoteControl_;
  remoteControl_ = director_ && static_cast<int32_t>(director_->getState()) == kRemoteControlling;
  // Focus is taken only on the change from off to on; further director notifications during
  // control don't pull it back from another element.
  if (remoteControl_ && !was && element_) element_->setFocus();
}

bool UIWhiteboard::reportScreenPosition(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Both fits share the box and differ only in their frame. As onFrameGeometry refits too, the box
  // and the frame may arrive in either order.
  fit_.box = {x, y, w, h};
  fit_.refit();
  screenFit_.box = fit_.box;
  screenFit_.refit();
  return false;
}

const uie::Passport* UIWhiteboard::asset_get_passport() const {
  // Built once and shared by all instances, so the returned pointer outlives each of them.
  static const uie::Passport p = uie::PassportBuilder<UIWhiteboard>("nativeWhiteboard")
                                     .method<&UIWhiteboard::reportScreenPosition>("reportScreenPosition")
                                     .build();
  return &p;
}

void UIWhiteboard::onFrameGeometry(int32_t stream, int32_t /*width*/, int32_t height, tb::types::Rect rect) {
  // The watched screen shows the shown rectangle of its frame.
  WhiteboardFit* fit = stream == kWhiteboardStream ? &fit_ : stream == kWatchedScreenStream ? &screenFit_ : nullptr;
  if (!fit) return;
  // A height of 0 marks the stream as having no frame; refit then sets the scale to 1 and leaves
  // the old picture rectangle.
  fit->hasFrame = height != 0;
  fit->frame = rect;
  fit->refit();
}

bool UIWhiteboard::handleMouse(uie::Element*, uie::MouseParams& params) {
  if (!bubbling(params.cmd)) return false;
  // A picked tool wins over remote control, so the attendee can draw while controlling.
  if (remoteControl_ && !toolActive_) return remoteMouse(params);
  return drawingMouse(params);
}

bool UIWhiteboard::drawingMouse(uie::MouseParams& params) {
  // Applies to releases as well: one reported without the main button bit does not end the stroke.
  if (!(params.buttonState & uie::kMainButton)) return false;
  int32_t bx = 0, by = 0;
  auto* painter = board_ ? board_->painterObject() : nullptr;
  const int32_t tool = board_ ? board_->state().tool : 0;
  switch (params.cmd) {
    case uie::kMouseDown:
      // A press off the picture starts nothing and stays unhandled; a second press during a stroke
      // is ignored.
      if (drawing_ || !fit_.map(params.pos.x, params.pos.y, bx, by)) return false;
      drawing_ = true;
      // Capture keeps moves and the release coming here when the pointer leaves the element; the
      // release branch gives it back.
      if (element_) element_->captureMouse();
      if (painter && tool != 0) {
        board_->trackStartDraw();
        painter->startItem(bx, by);
      }
      return true;
    case uie::kMouseMove:
      if (!drawing_) return false;
      fit_.map(params.pos.x, params.pos.y, bx, by);
      // Other tools get no moves from here, just the start point and the finish point.
      if (painter && (tool == Meeting::WhiteboardController::Pen || tool == Meeting::WhiteboardController::Eraser)) {
        painter->moveItem(bx, by);
        // The stroke bench's stamp of a point reaching the painter.
        Utils::frameTrace("board-point", static_cast<uint32_t>(painter->revision()));
      }
      return true;
    case uie::kMouseUp:
      if (!drawing_) return false;
      fit_.map(params.pos.x, params.pos.y, bx, by);
      drawing_ = false;
      if (element_) element_->releaseCapture();
      if (board_) board_->finishDraw(bx, by);
      return true;
    default:
      return false;
  }
}

bool UIWhiteboard::remoteMouse(uie::MouseParams& params) {
  auto* feature = Meeting::getScreenSharingFeature();
  const uint32_t mods = modifierBits(params.altState);
  if (params.cmd == uie::kMouseWheel) {
    // For the wheel, buttonState holds two signed 16-bit amounts, the high half sent first:
    // 0x0001FFFF goes out as 1 and -1.
    if (feature && params.buttonState != 0)
      feature->sendDirectorScrollWheelData(feature->getPresenterId(), static_cast<int16_t>(params.buttonState >> 16),
                                           static_cast<int16_t>(params.buttonState & 0xFFFF), mods);
    return true;
  }
  if (params.cmd != uie::kMouseMove && params.cmd != uie::kMouseUp && params.cmd != uie::kMouseDown &&
      params.cmd != uie::kMouseDoubleClick)
    return false;
  const uint32_t b = params.buttonState;
  // Main wins over prop, and prop over middle. No button also gives 0, so pressed is what tells a
  // plain move from a main-button drag.
  const int32_t button = (b & uie::kMainButton) ? 0 : (b & uie::kPropButton) ? 1 : (b & uie::kMiddleButton) ? 2 : 0;
  const bool pressed = (b & (uie::kMainButton | uie::kPropButton | uie::kMiddleButton)) != 0;
  const int32_t clicks = params.cmd == uie::kMouseDoubleClick ? 2 : pressed ? 1 : 0;
  // Actions are 0 for a move, 1 for a press, 2 for a release and 3 for a drag. A prop-button drag
  // sends button 1, clicks 1, action 3; a main double click sends button 0, clicks 2, action 1.
  int32_t action = 0;
  if (params.cmd == uie::kMouseMove) action = pressed ? 3 : 0;
  if (params.cmd == uie::kMouseUp) action = 2;
  if (params.cmd == uie::kMouseDown || params.cmd == uie::kMouseDoubleClick) {
    action = 1;
    if (element_) element_->setFocus();
  }
  int32_t bx = 0, by = 0;
  const WhiteboardFit& fit = watchedScreen_ ? screenFit_ : fit_;
  // Points off the picture are not sent, yet the event still counts as handled.
  if (feature && fit.map(params.pos.x, params.pos.y, bx, by))
    feature->sendDirectorMouseData(feature->getPresenterId(), action, button, clicks, bx, by, mods);
  return true;
}

void UIWhiteboard::sendKey() {
  // Sends key_ as it stands, so the caller sets its fields first; a character event relies on the
  // code and modifiers that the key down stored.
  auto* feature = Meeting::getScreenSharingFeature();
  if (!feature) return;
  feature->sendDirectorKeyboardData(feature->getPresenterId(), key_.text, Director::toDirectorKeyCode(key_.code),
                                    key_.down, false, key_.modifiers);
}

bool UIWhiteboard::handleKey(uie::Element*, uie::KeyParams& params) {
  // An ordinary key takes three events: the down is only recorded, the character adds the text and
  // sends the press, and the up sends the release with the same text and code. For A without
  // control, code 65 is stored, then character 97 sends "a" with down true, then the up sends it
  // with down false.
  if (!remoteControl_) return false;
  if (!(params.cmd & uie::kPhaseSinking) || (params.cmd & uie::kEventHandled)) return false;
  const uint32_t cmd = params.cmd & ~uie::kPhaseMask;
  if (cmd == uie::kKeyChar) {
    // The key down already sent both press and release, so its character is swallowed.
    if (keySent_) return true;
    key_.text.clear();
    if (params.keyCode != 0) key_.text = utf8Of(params.keyCode);
    sendKey();
    return false;
  }
  // These codes leave key_ and keySent_ alone, so they cannot disturb a key whose character or
  // release is still due.
  if (params.keyCode == 16 || params.keyCode == 17 || params.keyCode == 18) return false;
  if (cmd == uie::kKeyDown) {
    keySent_ = false;
    key_.text.clear();
    key_.code = static_cast<int32_t>(params.keyCode);
    key_.down = true;
    const bool control = (params.altState & uie::kControlKey) != 0;
    // Control+C gives 2 | 0x10 = 0x12; control with a key outside the shortcut list gives just 2.
    key_.modifiers = modifierBits(params.altState) | (control && isEditShortcut(params.keyCode) ? 0x10 : 0);
    if (!control && !isSpecialKey(params.keyCode)) return false;  // the character follows
    // Special keys and control combinations go out as a press and a release at once; the flag
    // holds back their later events until the next key down clears it.
    keySent_ = true;
    sendKey();
    key_.down = false;
    sendKey();
    return true;
  }
  if (cmd == uie::kKeyUp) {
    if (keySent_) return true;
    key_.down = false;
    sendKey();
    return false;
  }
  return false;
}

event_handler* UIWhiteboardFactory::create(uie::Element*) { return new UIWhiteboard; }

// ---- image provider

void UIImageProvider::attached(uie::Element* he) {
  element_ = he;
  auto sharing = Meeting::currentScreenSharingController();
  if (auto board = sharing ? sharing->whiteboardController() : nullptr) board->registerImageProvider(this);
}

void UIImageProvider::detached(uie::Element*) {
  // Unregistering comes before asset_release, as the board was given a raw pointer to this object.
  auto sharing = Meeting::currentScreenSharingController();
  if (auto board = sharing ? sharing->whiteboardController() : nullptr) board->unregisterImageProvider(this);
  element_ = nullptr;
  asset_release();
}

// The element shows the painter's bitmap (stream 500): the picture is that
// bitmap, rows packed.
void UIImageProvider::createWhiteboardSnapshot() {
  // Each path publishes exactly one snapshot, an empty one on failure, so a request is answered
  // even without an element, board or bitmap.
  WhiteboardSnapshot picture;
  if (!element_) {
    LOG_FLT("[WhiteboardController] no element ready");
    publishSnapshot(std::move(picture));
    return;
  }
  auto sharing = Meeting::currentScreenSharingController();
  auto board = sharing ? sharing->whiteboardController() : nullptr;
  auto* painter = board ? board->painterObject() : nullptr;
  if (painter) {
    // The callback writes to the local picture, so it has to run before readImage returns.
    painter->readImage([&](int32_t, const uint8_t* data, int32_t w, int32_t h, int32_t stride) {
      if (!data || w <= 0 || h <= 0) return;
      const size_t row = size_t(w) * 4;
      picture.pixels.resize(row * size_t(h));
      // Rows are copied one by one to drop the padding: with w 3 and a stride of 16, 12 bytes are
      // kept of each row.
      for (int32_t y = 0; y < h; ++y) std::memcpy(picture.pixels.data() + row * y, data + size_t(stride) * y, row);
      picture.width = w;
      picture.height = h;
      picture.size = int64_t(row) * h;
    });
  }
  if (picture.pixels.empty()) {
    LOG_FLT("[WhiteboardController] image is invalid");
    picture = {};
  }
  publishSnapshot(std::move(picture));
}

event_handler* UIImageProviderFactory::create(uie::Element*) { return new UIImageProvider; }

}  // namespace sciter
