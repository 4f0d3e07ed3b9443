/*
 * Funnels window registration, tool changes, own-app sharing and new capture areas into one layout
 * pass, which looks the windows up afresh and hands their handles and the shared rectangle to the
 * platform layer. Showing subscribes to the capture and registers as the whiteboard's image
 * provider; hiding undoes both. Frames then supply the rectangle and, on request, a pixel copy.
 * Code on the capture thread touches shared fields under the lock and posts layout work instead of
 * running it.
 */
#include "meeting/screensharing/ShareWindowsController.h"

#include <cstring>
#include <new>
#include <utility>

#include "registry/AppRegistry.h"
#include "application/MessageWindow.h"
#include "application/TBService.h"
#include "capture/CaptureFrame.h"
#include "capture/ScreenCapture.h"
#include "common/Clock.h"
#include "common/Logger.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/WhiteboardController.h"
#include "platform/PlatformLinux.h"
#include "preferences/Preferences.h"
#include "ui/UIHost.h"
#include "uiwindows/UIWindowsController.h"

namespace Meeting {

namespace {

std::shared_ptr<tb::capture::ScreenCapture> captureFeature() { return TBService::instance().screenCapture(); }

}  // namespace

ShareWindowsController::ShareWindowsController()
    : Controllers::WithStateChangedSignal("share-windows-change"),
      platform_(&PlatformLinux::instance()),
      nowMs_(&Utils::getUptimeMs) {}

ShareWindowsController::~ShareWindowsController() {
  // After stop has run, listening_ is false, so the listener is not removed a second time.
  if (listening_)
    if (auto* windows = Application::App::getUIWindowsController()) windows->removeListener(this);
}

void ShareWindowsController::updateLayout(bool reset) {
  Platform::ShareWindowHandles handles;
  if (auto* windows = Application::App::getUIWindowsController()) {
    handles.main = windows->findWindow("main");
    handles.share = windows->findWindow("share");
    handles.highlight = windows->findWindow("highlight");
  }
  {
    // The lock covers only the copy of the area, so the platform calls below run without holding
    // up the capture thread. While nothing is shown the edges keep the defaults of the handles
    // struct.
    std::lock_guard<std::mutex> guard(lock_);
    if (state_.shareWindowsShown) {
      handles.left = state_.shareWindowsArea.left;
      handles.top = state_.shareWindowsArea.top;
      handles.right = state_.shareWindowsArea.right;
      handles.bottom = state_.shareWindowsArea.bottom;
    }
  }
  platform_->arrangeShareWindows(handles, reset);
  // Tool 0 lets clicks fall through to the shared windows; any other value makes the sharing
  // window take the mouse for drawing.
  if (sharingWindow_) platform_->setClickThrough(sharingWindow_, whiteboardTool_ == 0);
}

void ShareWindowsController::start(std::shared_ptr<ScreenSharingController> screenSharing,
                                   std::shared_ptr<WhiteboardController> whiteboard) {
  if (auto* windows = Application::App::getUIWindowsController()) {
    windows->addListener(this);
    listening_ = true;
  }
  // The slots capture a weak pointer, so a connection neither keeps this object alive nor calls
  // into a destroyed one.
  std::weak_ptr<ShareWindowsController> weak =
      std::static_pointer_cast<ShareWindowsController>(weak_from_this().lock());
  screenSharing_ = screenSharing;
  if (screenSharing) {
    ownAppConnection_ = screenSharing->ownAppSharedSignal.connect([weak](bool shared) {
      auto self = weak.lock();
      if (!self || shared == self->ownAppShared_) return;
      self->ownAppShared_ = shared;
      self->updateLayout(false);
    });
    // The signal reports only later changes, so the current value is read here, before the first
    // layout.
    ownAppShared_ = screenSharing->ownAppShared();
  } else {
    LOG_FLT("No valid screen sharing controller found");
  }
  whiteboard_ = std::move(whiteboard);
  if (whiteboard_) {
    whiteboardConnection_ = whiteboard_->stateChanged.connect([weak] {
      if (auto self = weak.lock()) self->onWhiteboardChanged();
    });
    whiteboardTool_ = whiteboard_->state().tool;
  } else {
    LOG_FLT("No valid whiteboard controller found");
  }
  updateLayout(false);
}

void ShareWindowsController::onWhiteboardChanged() {
  // The whiteboard signals every kind of state change; comparing with the remembered tool avoids a
  // new layout and a focus change when something else changed.
  if (!whiteboard_ || whiteboard_->state().tool == whiteboardTool_) return;
  whiteboardTool_ = whiteboard_->state().tool;
  updateLayout(false);
  if (whiteboardTool_ == 0) return;
  auto* windows = Application::App::getUIWindowsController();
  if (!windows) return;
  if (auto share = windows->findWindow("share"))
    platform_->focusWindow(share);
  else if (auto board = windows->findWindow("whiteboard"))
    platform_->focusWindow(board);
}

void ShareWindowsController::show(int32_t monitorIndex) {
  auto* prefs = Application::App::getPreferences();
  // Any capture method other than "default" leaves these windows closed. Without preferences the
  // windows are shown.
  if (prefs && prefs->screen_sharing.capture_method != "default") return;
  // A repeated call for the same monitor does nothing. A call for another monitor while shown
  // updates the index and clears the area, but does not subscribe or open the windows again.
  if (state_.shareWindowsShown && state_.shareWindowsMonitorIdx == monitorIndex) return;
  state_.shareWindowsMonitorIdx = monitorIndex;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // With the clock at 5000 this stores 3999, and wantsFrame sees 5000 - 3999 = 1001, just over
    // the 1000 interval.
    lastFrameTime_ = nowMs_() - kFrameIntervalMs - 1;  // the next frame offered is taken at once
    // Clearing the old rectangle makes the next frame with a non-empty area count as a change,
    // which triggers a layout.
    state_.shareWindowsArea = {};
  }
  if (!state_.shareWindowsShown) {
    state_.shareWindowsShown = true;
    if (auto capture = captureFeature())
      capture->addListener(this);
    else
      LOG_FLT("No valid TB capture feature found");
    if (whiteboard_) whiteboard_->registerImageProvider(this);
    if (auto host = Application::App::getUIHost()) host->openShareWindows();
  }
  notify();
}

void ShareWindowsController::hide() {
  if (!state_.shareWindowsShown) return;
  if (whiteboard_) whiteboard_->unregisterImageProvider(this);
  if (auto capture = captureFeature())
    capture->removeListener(this);
  else
    LOG_FLT("No valid TB capture feature found");
  state_.shareWindowsShown = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    state_.shareWindowsArea = {};
  }
  // Runs after the shown flag is cleared, so the layout no longer carries a shared rectangle.
  updateLayout(false);
  if (auto host = Application::App::getUIHost()) host->closeShareWindows();
  notify();
}

void ShareWindowsController::stop() {
  if (listening_)
    if (auto* windows = Application::App::getUIWindowsController()) windows->removeListener(this);
  listening_ = false;
  ownAppConnection_.disconnect();
  whiteboardConnection_.disconnect();
  // Must come before whiteboard_ is released below, because hiding unregisters this object as its
  // image provider.
  hide();
  setWhiteboardWindowShown(false);
  screenSharing_.reset();
  whiteboard_.reset();
  updateLayout(true);
}

void ShareWindowsController::setWhiteboardWindowShown(bool shown) {
  if (shown == state_.whiteboardWindowShown) return;
  state_.whiteboardWindowShown = shown;
  if (auto host = Application::App::getUIHost()) {
    if (shown)
      host->openWhiteboardWindow();
    else
      host->closeWhiteboardWindow();
  }
  notify();
}

ShareWindowsController::ShareWindowsState ShareWindowsController::shareWindowsState() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}

bool ShareWindowsController::wantsFrame() {
  std::lock_guard<std::mutex> guard(lock_);
  // A pending snapshot request bypasses the interval, so the picture does not wait up to a second.
  return nowMs_() - lastFrameTime_ > kFrameIntervalMs || snapshotRequested_;
}

void ShareWindowsController::onFrame(CaptureFrame* frame, uint32_t /*captureMs*/) {
  if (!frame) return;
  std::lock_guard<std::mutex> guard(lock_);
  lastFrameTime_ = nowMs_();
  if (snapshotRequested_) {
    WhiteboardSnapshot picture;
    // Four bytes per pixel, widened to 64 bits before multiplying: 1920 by 1080 gives rows of 7680
    // bytes and 8294400 in total.
    const int64_t rowBytes = int64_t{frame->width} * 4;
    const int64_t size = frame->width > 0 && frame->height > 0 && frame->data ? rowBytes * frame->height : 0;
    try {
      if (size > 0) picture.pixels.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      picture.pixels.clear();
    }
    if (!picture.pixels.empty()) {
      picture.width = frame->width;
      picture.height = frame->height;
      picture.size = size;
      if (frame->stride == rowBytes) {
        std::memcpy(picture.pixels.data(), frame->data, static_cast<size_t>(size));
      } else {
        // Rows in the frame may be padded, while the picture is packed. At width 100 and stride
        // 448, 400 bytes are copied per row, read from y * 448 and written to y * 400.
        const int64_t copied = frame->stride < rowBytes ? frame->stride : rowBytes;
        for (int32_t y = 0; y < frame->height; ++y)
          std::memcpy(picture.pixels.data() + y * rowBytes, frame->data + int64_t{y} * frame->stride,
                      static_cast<size_t>(copied > 0 ? copied : 0));
      }
    }
    // A frame without usable pixels, or a failed allocation, still publishes an empty picture and
    // ends the request, so later frames do not retry it.
    publishSnapshot(std::move(picture));
    snapshotRequested_ = false;
  }
  const Area area{frame->left, frame->top, frame->right, frame->bottom};
  if (!(area == state_.shareWindowsArea)) {
    state_.shareWindowsArea = area;
    // The posted task holds a strong reference, so the object outlives the wait for the UI thread.
    // Calling updateLayout directly here would deadlock, as it takes the same non-recursive mutex.
    auto self = std::static_pointer_cast<ShareWindowsController>(shared_from_this());
    Application::runOnUIThread([self] {
      self->updateLayout(false);
      self->notify();
    });
  }
}

void ShareWindowsController::createWhiteboardSnapshot() {
  std::lock_guard<std::mutex> guard(lock_);
  // Only a flag, so several requests made before the next frame yield one picture.
  snapshotRequested_ = true;
}

void ShareWindowsController::onWindowRegistered(const std::string& id, uie::NativeHandle handle) {
  if (id == "highlight") {
    platform_->setClickThrough(handle, true);
    // The frame stands over the shared windows: it is no window covering
    // them, and it is not part of the picture.
    if (auto capture = captureFeature()) capture->addIgnoredWindow(static_cast<WindowHandle>(handle));
    updateLayout(false);
  } else if (id == "share") {
    sharingWindow_ = handle;
    if (auto capture = captureFeature()) capture->addIgnoredWindow(static_cast<WindowHandle>(handle));
    updateLayout(false);
  } else if (id == "si2s") {
    platform_->keepAbove(handle);
  }
}

void ShareWindowsController::onWindowUnregistered(const std::string& id) {
  if (id == "highlight") {
    updateLayout(false);
  } else if (id == "share") {
    // Cleared before the layout, so click-through is not set on a window that is gone.
    sharingWindow_ = 0;
    updateLayout(false);
  }
}

}  // namespace Meeting
