// The shared whiteboard and the annotations over a shared screen of one
// conference: the drawing tool, colour and permissions the meeting screens
// show; tool and colour applied to the SDK's painter; the local user's
// commands (erase, delete arrows, undo, allow others to draw), carried out
// on the painter by the presenter or sent to the presenter as a request;
// the requests other participants send the presenter; and saving a picture
// of the board into the file the user picked.
//
// Thread: UI thread only. The screen-sharing notifications arrive through
// the application's adaptor on the UI thread; a provider's picture comes
// back as a call posted to the UI thread. Made by the screen-sharing
// controller with make_shared, which owns it and outlives it.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "meeting/screensharing/IWhiteboardSnapshotProvider.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/Types.h"
#include "ui/WithStateChangedSignal.h"

namespace WhiteBoard {
class Painter;
}

namespace Meeting {

class ScreenSharingController;
namespace Attendee {
class AttendeeManager;
}

class WhiteboardController : public std::enable_shared_from_this<WhiteboardController>,
                             public tb::ScreenSharingNotificationsNullDelegate,
                             public Controllers::WithStateChangedSignal {
 public:
  enum Tool : int32_t { None = 0, Pen = 1, Eraser = 2, Arrow = 3 };

  struct WhiteboardState {
    int32_t tool = None;
    bool presenting = false;  // the painter held is this client's own
    bool visible = false;     // drawing is open to the local user
    bool hostControls = false;
    bool toolbarVisible = false;
    bool watchingAnnotationsAllowed = false;    // as the SDK last said
    bool presentingAnnotationsAllowed = false;  // this presenter's choice
    std::string color;                          // "#RRGGBB"; empty at first
  };

  static constexpr const char* kPresenterColor = "#2773a7";

  // owner: never owning; it owns this controller and outlives it.
  explicit WhiteboardController(ScreenSharingController* owner);
  ~WhiteboardController() override;

  void start(std::shared_ptr<Attendee::AttendeeManager> attendees, tb::types::SessionId presenter,
             uint32_t streamProperty);
  void stop();

  const WhiteboardState& state() const { return state_; }
  // The painter held (a WhiteBoard::Painter), or empty.
  const RefObj::Ptr& painter() const { return painter_; }
  WhiteBoard::Painter* painterObject() const;
  bool hasPainter() const { return bool(painter_); }
  bool presenting() const { return state_.presenting; }
  int32_t savedTool() const { return savedTool_; }
  int32_t whiteboardWidth() const { return width_; }
  int32_t whiteboardHeight() const { return height_; }

  void setTool(int32_t tool);
  void saveTool();
  void restoreTool();
  void setColor(const std::string& color, bool notify);
  void erase(bool all);
  void deleteArrows(bool all);
  void undo();
  void showToolbar(bool show);
  void setSize(int32_t width, int32_t height);
  void setPresentingAnnotationsAllowed(bool allowed);
  void setAnnotationsAllowed(bool allowed) { setPresentingAnnotationsAllowed(allowed); }

  // Saving a picture: asks the provider registered last for one; when it
  // comes, "request-file-name" is posted and the page answers with the
  // file's token from its save dialog and the extension.
  void requestSnapshot();
  void fileNameReady(const std::string& fileToken, const std::string& extension);
  void saveSnapshot(const std::string& fileToken, const std::string& extension) {
    fileNameReady(fileToken, extension);
  }
  void registerImageProvider(IWhiteboardSnapshotProvider* provider);
  void unregisterImageProvider(IWhiteboardSnapshotProvider* provider);
  void registerSnapshotProvider(IWhiteboardSnapshotProvider* provider) { registerImageProvider(provider); }
  void unregisterSnapshotProvider(IWhiteboardSnapshotProvider* provider) { unregisterImageProvider(provider); }
  bool hasPendingSnapshot() const { return !pendingSnapshot_.pixels.empty(); }

  // The whiteboard behaviour's strokes.
  void trackStartDraw();
  void finishDraw(int32_t x, int32_t y);

  // Screen-sharing notifications.
  void onPresenterStreamStarted(const tb::types::SessionId& presenter) override;
  void onPresenterStreamStopped(const tb::types::SessionId& presenter) override;
  void onStreamNotice(unsigned property) override;
  void onWhiteboardPainterReady(const RefObj::Ptr& painter) override;
  void onRemoteWhiteboardAllowed(bool allowed) override;
  void onWhiteboardAction(tb::types::WhiteboardAction action) override;
  // The same steps by the names the rest of the client uses.
  void onScreenSharingStarted(const tb::types::SessionId& presenter) { onPresenterStreamStarted(presenter); }
  void onScreenSharingStopped(const tb::types::SessionId& presenter) { onPresenterStreamStopped(presenter); }
  void onStreamProperty(unsigned property) { onStreamNotice(property); }
  void onPainter(const RefObj::Ptr& painter) { onWhiteboardPainterReady(painter); }
  void onWhiteboardActionRequested(tb::types::WhiteboardAction action) { onWhiteboardAction(action); }

  // As the conference knew it when sharing began.
  uint32_t streamProperty = 0;

 private:
  void notify() { notifyStateChanged(); }
  bool isLocalHost() const;
  bool updatePermissions(bool notify);
  void deactivate();
  void applyColor();
  void onSnapshot(IWhiteboardSnapshotProvider::WhiteboardSnapshot snapshot);
  int32_t ownerMode() const;

  WhiteboardState state_;
  int32_t savedTool_ = None;
  bool active_ = false;
  int32_t width_ = 640;
  int32_t height_ = 480;
  bool colorInitialised_ = false;
  std::shared_ptr<Attendee::AttendeeManager> attendees_;
  RefObj::Ptr painter_;
  ScreenSharingController* const owner_;  // not owned
  IWhiteboardSnapshotProvider::WhiteboardSnapshot pendingSnapshot_;
  std::vector<IWhiteboardSnapshotProvider*> imageProviders_;  // not owned
  boost::signals2::scoped_connection attendeeConnection_;
  bool subscribed_ = false;
};

// The painter's colour for a "#RRGGBB" text: the hexadecimal digits after
// the '#'; 0 for a text shorter than 2 characters or without the '#'.
uint32_t whiteboardColorValue(const std::string& color);

}  // namespace Meeting
