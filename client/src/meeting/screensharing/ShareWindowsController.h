// The windows the client shows over a monitor it shares: the highlight
// frame (never takes the mouse), the sharing window (left out of the shared
// picture; takes the mouse only while a whiteboard tool is picked) and, in
// whiteboard mode, the whiteboard window. Keeps the state they are laid out
// from (shown, monitor, shared area, whiteboard window), follows the
// capture for the shared area, orders the windows through the platform
// layer, and gives the whiteboard controller pictures of the shared screen.
//
// Thread: UI thread, except wantsFrame, onFrame, onAttached and onDetached,
// which the capture thread calls; the lock guards what they write, and what
// they have to tell the pages is posted to the UI thread. Made by the
// screen-sharing controller with make_shared, which it never keeps alive;
// start and stop pair, and stop lets the whiteboard controller go.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "meeting/screensharing/IWhiteboardSnapshotProvider.h"
#include "platform/SharedScreenCaptureListener.h"
#include "ui/WithStateChangedSignal.h"
#include "uiwindows/UIWindowsControllerListener.h"

class Platform;

namespace Meeting {

class ScreenSharingController;
class WhiteboardController;

class ShareWindowsController : public SharedScreenCaptureListener,
                               public Controllers::UIWindowsControllerListener,
                               public Controllers::WithStateChangedSignal,
                               public IWhiteboardSnapshotProvider {
 public:
  struct Area {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Area&) const = default;
  };
  struct ShareWindowsState {
    bool shareWindowsShown = false;
    int32_t shareWindowsMonitorIdx = 0;
    Area shareWindowsArea;
    bool whiteboardWindowShown = false;
  };
  // At most one frame a second is looked at, unless a picture is wanted.
  static constexpr int64_t kFrameIntervalMs = 1000;

  ShareWindowsController();
  ~ShareWindowsController() override;

  void start(std::shared_ptr<ScreenSharingController> screenSharing, std::shared_ptr<WhiteboardController> whiteboard);
  void stop();
  void show(int32_t monitorIndex);
  void hide();
  void setWhiteboardWindowShown(bool shown);

  // A copy taken under the lock.
  ShareWindowsState shareWindowsState() const;
  ShareWindowsState state() const { return shareWindowsState(); }

  // Capture thread.
  bool wantsFrame() override;
  void onFrame(CaptureFrame* frame, uint32_t captureMs) override;

  // UI windows.
  void onWindowRegistered(const std::string& id, uie::NativeHandle handle) override;
  void onWindowUnregistered(const std::string& id) override;

  // A picture of the shared screen, made from the next frame.
  void createWhiteboardSnapshot() override;

  // Tests put their own platform layer and clock in; the defaults are the
  // program's (the platform's instance, the process clock).
  void setPlatform(Platform* platform) { platform_ = platform; }
  void setClock(int64_t (*nowMs)()) { nowMs_ = nowMs; }

 private:
  void notify() { notifyStateChanged(); }
  void updateLayout(bool reset);
  void onWhiteboardChanged();

  ShareWindowsState state_;
  boost::signals2::scoped_connection ownAppConnection_;
  boost::signals2::scoped_connection whiteboardConnection_;
  mutable std::mutex lock_;  // guards state_.shareWindowsArea, lastFrameTime_, snapshotRequested_
  int64_t lastFrameTime_ = 0;  // process clock, ms
  bool snapshotRequested_ = false;
  // Weak: the screen-sharing controller owns this one.
  std::weak_ptr<ScreenSharingController> screenSharing_;
  std::shared_ptr<WhiteboardController> whiteboard_;
  int32_t whiteboardTool_ = 0;
  bool ownAppShared_ = false;
  uie::NativeHandle sharingWindow_ = 0;
  bool listening_ = false;  // added to the UI windows' listeners
  Platform* platform_;
  int64_t (*nowMs_)();
};

}  // namespace Meeting
