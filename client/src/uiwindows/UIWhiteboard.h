// The "whiteboard" and "image-provider" behaviours of the whiteboard's
// picture element (which also shows stream 500).
//
// "whiteboard" turns the mouse over the element into strokes on the
// conference's whiteboard painter, in board coordinates: the board's frame
// is letterboxed into the element's box as the page reports it. While this
// attendee controls the presenter's computer and no tool is picked, the
// mouse and the keys go to the presenter instead: on the watched screen in
// the points of the presenter's shared frame, on a board in board points.
//
// "image-provider" is a picture source of the whiteboard controller: the
// whiteboard as the element shows it.
//
// Threading: UI thread only, like every behaviour. Each binds to the
// conference that runs when it is attached.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "meeting/screensharing/IWhiteboardSnapshotProvider.h"
#include "meetingclient/Types.h"
#include "ui/engine/Behavior.h"

namespace Meeting {
class ScreenSharingController;
class WhiteboardController;
}  // namespace Meeting
namespace Director {
class DirectorController;
}

namespace sciter {

// The board's frame letterboxed into the element's box (screen pixels).
struct WhiteboardFit {
  tb::types::Rect box;      // the element's content, as the page reports it
  tb::types::Rect picture;  // the letterboxed picture inside it
  tb::types::Rect frame;    // the frame on the board
  bool hasFrame = false;
  double scale = 1.0;  // screen pixels per board pixel

  // A box or frame without area keeps the scale at 1 and the picture as it is.
  void refit();
  // An element-relative point as a board point; false when it is off the picture.
  bool map(int32_t px, int32_t py, int32_t& bx, int32_t& by) const;
};

class UIWhiteboard : public event_handler {
 public:
  void attached(uie::Element* he) override;
  void detached(uie::Element* he) override;
  uint32_t subscription() override { return uie::kHandleMouse | uie::kHandleKey | uie::kHandleFocus; }
  bool handleMouse(uie::Element* he, uie::MouseParams& params) override;
  bool handleKey(uie::Element* he, uie::KeyParams& params) override;
  // "nativeWhiteboard", with its one method.
  const uie::Passport* asset_get_passport() const override;

  // The page's "reportScreenPosition": the element's content box on screen.
  bool reportScreenPosition(int32_t x, int32_t y, int32_t w, int32_t h);
  void onFrameGeometry(int32_t stream, int32_t width, int32_t height, tb::types::Rect rect);

  const WhiteboardFit& fit() const { return fit_; }
  // The watched screen's picture in its element, for the director's points.
  const WhiteboardFit& screenFit() const { return screenFit_; }
  bool drawing() const { return drawing_; }
  bool remoteControl() const { return remoteControl_; }

 private:
  void updateRemoteControl();
  bool drawingMouse(uie::MouseParams& params);
  bool remoteMouse(uie::MouseParams& params);
  void sendKey();

  std::shared_ptr<Meeting::ScreenSharingController> sharing_;
  std::shared_ptr<Meeting::WhiteboardController> board_;
  std::shared_ptr<Director::DirectorController> director_;
  boost::signals2::scoped_connection boardConnection_;
  boost::signals2::scoped_connection directorConnection_;
  boost::signals2::scoped_connection geometryConnection_;
  WhiteboardFit fit_;
  // Bound to the watched screen (stream 300): the director's pointer goes
  // to the presenter in the points of the shared screen's frame.
  bool watchedScreen_ = false;
  WhiteboardFit screenFit_;
  bool drawing_ = false;
  uie::Element* element_ = nullptr;  // while attached
  bool remoteControl_ = false;
  bool toolActive_ = false;
  bool keySent_ = false;
  struct KeyRecord {
    std::string text;
    int32_t code = 0;
    bool down = false;
    uint32_t modifiers = 0;
  } key_;
};

class UIImageProvider : public event_handler, public Meeting::IWhiteboardSnapshotProvider {
 public:
  void attached(uie::Element* he) override;
  void detached(uie::Element* he) override;
  uint32_t subscription() override { return 0; }
  void createWhiteboardSnapshot() override;

 private:
  uie::Element* element_ = nullptr;  // while attached
};

class UIWhiteboardFactory : public behavior_factory {
 public:
  UIWhiteboardFactory() : behavior_factory("whiteboard") {}
  event_handler* create(uie::Element* he) override;
};

class UIImageProviderFactory : public behavior_factory {
 public:
  UIImageProviderFactory() : behavior_factory("image-provider") {}
  event_handler* create(uie::Element* he) override;
};

}  // namespace sciter
