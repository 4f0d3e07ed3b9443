// The adaptor of the screen-sharing notifications.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "application/OneToManyGUIAdaptor.h"
#include "application/ScreenSharingViews.h"
#include "capture/ScreenCapture.h"
#include "meetingclient/Notifications.h"

namespace Application {

// Posts 48 operations to the UI thread; seven must not wait for it and run on
// the calling SDK thread: snapshot and cursor updates go to the screen-sharing
// view, the clipboard exchange to the director view, and the questions about
// the local cursor are answered from the screen-capture module.
//
// Thread: the views are set on the UI thread and called on SDK threads. Each
// view has a mutex held while it is called and while it is changed, so a
// view that clears itself (in its destructor or stop) waits for a call in
// progress and is never called afterwards; a view must therefore not set or
// clear views from inside these calls.
template <class G>
class ScreenSharingNotificationsAdaptorBase : public DelegateAdaptorBase<tb::ScreenSharingNotificationsNullDelegate, G> {
 public:
  using D = tb::ScreenSharingNotificationsNullDelegate;
  using CaptureModuleSource = std::function<std::shared_ptr<tb::capture::ScreenCapture>()>;

  // UI thread. Overwrites the view; empty clears it.
  void setScreenSharingView(IScreenSharingView* view) {
    std::lock_guard<std::mutex> lock(screenSharingViewMutex_);
    screenSharingView_ = view;
  }
  void setDirectorView(IDirectorView* view) {
    std::lock_guard<std::mutex> lock(directorViewMutex_);
    directorView_ = view;
  }
  // Where the cursor questions find the screen-capture module (the SDK
  // holder's); set before the SDK starts. Answers an empty pointer when
  // there is no module.
  void setCaptureModuleSource(CaptureModuleSource source) { captureModule_ = std::move(source); }

  void onScreenSharingStarting() override { this->post([](D* d) { d->onScreenSharingStarting(); }); }
  void onScreenSharingStarted() override { this->post([](D* d) { d->onScreenSharingStarted(); }); }
  void onScreenSharingFailed(unsigned a1) override { this->post([a1](D* d) { d->onScreenSharingFailed(a1); }); }
  void onPresenterStreamStarted(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onPresenterStreamStarted(a1); }); }
  void onPresenterStreamStopped(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onPresenterStreamStopped(a1); }); }
  void onScreenSharingHoldChanged(bool a1, tb::types::MediaHoldType a2) override { this->post([a1, a2](D* d) { d->onScreenSharingHoldChanged(a1, a2); }); }
  void onSharingStopping() override { this->post([](D* d) { d->onSharingStopping(); }); }
  void onSharingStopped() override { this->post([](D* d) { d->onSharingStopped(); }); }
  void onScreenSharingPaused() override { this->post([](D* d) { d->onScreenSharingPaused(); }); }
  void onScreenSharingResumed() override { this->post([](D* d) { d->onScreenSharingResumed(); }); }
  void onScreenSharingSuspended() override { this->post([](D* d) { d->onScreenSharingSuspended(); }); }
  void onScreenSharingUnsuspended() override { this->post([](D* d) { d->onScreenSharingUnsuspended(); }); }
  void onScreenSharingEnabled() override { this->post([](D* d) { d->onScreenSharingEnabled(); }); }
  void onScreenSharingDisabled() override { this->post([](D* d) { d->onScreenSharingDisabled(); }); }
  void onPresenterProposalSent() override { this->post([](D* d) { d->onPresenterProposalSent(); }); }
  void onPresenterProposalAccepted() override { this->post([](D* d) { d->onPresenterProposalAccepted(); }); }
  void onPresenterProposalFailed(unsigned a1) override { this->post([a1](D* d) { d->onPresenterProposalFailed(a1); }); }
  void onPresenterProposalTimeout(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onPresenterProposalTimeout(a1); }); }
  void onOwnProposalTimeout() override { this->post([](D* d) { d->onOwnProposalTimeout(); }); }
  void onPresenterProposalCancelled(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onPresenterProposalCancelled(a1); }); }
  void onPresenterProposalEnded(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onPresenterProposalEnded(a1); }); }
  void onProposedPresenterDropped(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onProposedPresenterDropped(a1); }); }
  void onPresenterProposal(const tb::types::ProposalParams& a1) override { this->post([a1](D* d) { d->onPresenterProposal(a1); }); }
  void onPresenterProposed(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onPresenterProposed(a1); }); }
  void onPresentingStarted() override { this->post([](D* d) { d->onPresentingStarted(); }); }
  void onScreenSharingMediaStarted() override { this->post([](D* d) { d->onScreenSharingMediaStarted(); }); }
  void onPresentingFailed(unsigned a1) override { this->post([a1](D* d) { d->onPresentingFailed(a1); }); }
  void onPresentingStopping() override { this->post([](D* d) { d->onPresentingStopping(); }); }
  void onPresentingStopped() override { this->post([](D* d) { d->onPresentingStopped(); }); }
  void onStopPresentingFailed(unsigned a1) override { this->post([a1](D* d) { d->onStopPresentingFailed(a1); }); }
  void onSharingModeChanged(unsigned a1) override { this->post([a1](D* d) { d->onSharingModeChanged(a1); }); }
  void onStreamNotice(unsigned a1) override { this->post([a1](D* d) { d->onStreamNotice(a1); }); }
  void onWhiteboardPainterReady(const RefObj::Ptr& a1) override { this->post([a1](D* d) { d->onWhiteboardPainterReady(a1); }); }
  void onWhiteboardDrawInfo(const gn::ScreenSharingDrawInfo& a1) override { this->post([a1](D* d) { d->onWhiteboardDrawInfo(a1); }); }
  void onRemoteWhiteboardAllowed(bool a1) override { this->post([a1](D* d) { d->onRemoteWhiteboardAllowed(a1); }); }
  void onRemoteWhiteboardModeChanged() override { this->post([](D* d) { d->onRemoteWhiteboardModeChanged(); }); }
  void onWhiteboardAction(tb::types::WhiteboardAction a1) override { this->post([a1](D* d) { d->onWhiteboardAction(a1); }); }
  void onDirectorRequest(const tb::types::SessionId& a1, const tb::types::SessionId& a2) override { this->post([a1, a2](D* d) { d->onDirectorRequest(a1, a2); }); }
  void onDirectorPromote(const tb::types::SessionId& a1, const tb::types::SessionId& a2) override { this->post([a1, a2](D* d) { d->onDirectorPromote(a1, a2); }); }
  void onDirectorPromoteStatus(const tb::types::SessionId& a1, const tb::types::SessionId& a2, unsigned a3) override { this->post([a1, a2, a3](D* d) { d->onDirectorPromoteStatus(a1, a2, a3); }); }
  void onDirectorKeyboardData(const std::string& a1, int a2, bool a3, bool a4, unsigned a5) override { this->post([a1, a2, a3, a4, a5](D* d) { d->onDirectorKeyboardData(a1, a2, a3, a4, a5); }); }
  void onDirectorMouseData(int a1, int a2, int a3, int a4, int a5, unsigned a6) override { this->post([a1, a2, a3, a4, a5, a6](D* d) { d->onDirectorMouseData(a1, a2, a3, a4, a5, a6); }); }
  void onDirectorScrollWheelData(int a1, int a2, unsigned a3) override { this->post([a1, a2, a3](D* d) { d->onDirectorScrollWheelData(a1, a2, a3); }); }
  void onPresenterTakeControl() override { this->post([](D* d) { d->onPresenterTakeControl(); }); }
  void onPresenterReleaseControl() override { this->post([](D* d) { d->onPresenterReleaseControl(); }); }
  void onMediaBroadcastState(bool a1, bool a2) override { this->post([a1, a2](D* d) { d->onMediaBroadcastState(a1, a2); }); }
  void onPresentingRevoked(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onPresentingRevoked(a1); }); }
  void onStreamStopped() override { this->post([](D* d) { d->onStreamStopped(); }); }

  void onSnapshotUpdated(const uint8_t* pixels, int width, int height, const tb::types::Rect& shown, int stride,
                         int screenStateFlags) override {
    std::lock_guard<std::mutex> lock(screenSharingViewMutex_);
    if (screenSharingView_) screenSharingView_->updateSnapshot(pixels, width, height, shown, stride, screenStateFlags);
  }
  void onPresenterCursorPosition(const std::vector<int>& positions) override {
    std::lock_guard<std::mutex> lock(screenSharingViewMutex_);
    if (screenSharingView_) screenSharingView_->updateCursorPosition(positions);
  }
  void onPresenterCursor(const std::vector<uint8_t>& image, int hotSpotX, int hotSpotY) override {
    std::lock_guard<std::mutex> lock(screenSharingViewMutex_);
    if (screenSharingView_) screenSharingView_->updateCursorImage(image, hotSpotX, hotSpotY);
  }
  void queryCursorPosition(int& x, int& y, bool& changed) override {
    const std::shared_ptr<tb::capture::ScreenCapture> module = captureModule();
    if (!module) return;
    CursorPosition position;
    module->getCursorPosition(position);
    x = position.x;
    y = position.y;
    changed = position.shapeChanged;
  }
  void queryCursorImage(std::vector<uint8_t>& image, int& hotSpotX, int& hotSpotY) override {
    const std::shared_ptr<tb::capture::ScreenCapture> module = captureModule();
    if (!module) return;
    CursorShape shape;
    if (!module->getCursorShape(shape)) return;
    image = std::move(shape.png);
    hotSpotX = shape.hotX;
    hotSpotY = shape.hotY;
  }
  void queryDirectorClipboard(int& format, std::vector<uint8_t>& text, std::vector<uint8_t>& data) override {
    std::lock_guard<std::mutex> lock(directorViewMutex_);
    if (directorView_) directorView_->getClipboardContent(format, text, data);
  }
  void onDirectorClipboardData(int format, const std::vector<uint8_t>& text,
                               const std::vector<uint8_t>& data) override {
    std::lock_guard<std::mutex> lock(directorViewMutex_);
    if (directorView_) directorView_->setClipboardContent(format, text, data);
  }

 private:
  std::shared_ptr<tb::capture::ScreenCapture> captureModule() const {
    return captureModule_ ? captureModule_() : nullptr;
  }

  std::mutex screenSharingViewMutex_;
  IScreenSharingView* screenSharingView_ = nullptr;  // guarded by screenSharingViewMutex_; not owned
  std::mutex directorViewMutex_;
  IDirectorView* directorView_ = nullptr;  // guarded by directorViewMutex_; not owned
  CaptureModuleSource captureModule_;  // set before the SDK starts, read on SDK threads
};

}  // namespace Application
