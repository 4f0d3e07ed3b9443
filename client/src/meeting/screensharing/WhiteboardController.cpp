#include "meeting/screensharing/WhiteboardController.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "analytics/AnalyticsController.h"
#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "common/Logger.h"
#include "libglintor/WhiteBoardPainter.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/Session.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/WhiteboardPalette.h"
#include "meetingclient/MeetingFeatures.h"
#include "streams/IStreamsController.h"
#include "streams/Stream.h"
#include "ui/UIEvents.h"
#include "ui/engine/FileTokens.h"
#include "ui/engine/Image.h"

namespace Meeting {

namespace {

constexpr int32_t kWhiteboardStream = 500;
// Handed through to the screen-sharing engine, which picks the painter.
const tb::types::SessionId kAnyPainter{static_cast<uint32_t>(-2)};

void setWhiteboardStreamRunning(bool running) {
  auto* streams = Application::App::getStreamsController();
  auto stream = streams ? streams->getStream(kWhiteboardStream) : nullptr;
  if (!stream) return;
  if (running)
    stream->start();
  else
    stream->stop();
}

// Replaces the file at path with bytes: a temporary file beside it, synced,
// then renamed over it, so that a failure keeps the old file.
bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temp = path + ".qrv-tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    LOG_FLT("[WhiteboardController] failed to create '%s' file", path.c_str());
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

uint32_t whiteboardColorValue(const std::string& color) {
  if (color.size() < 2 || color[0] != '#') return 0;
  uint32_t value = 0;
  for (size_t i = 1; i < color.size(); ++i) {
    const char c = color[i];
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = uint32_t(c - 'A' + 10);
    else
      break;  // the number ends at the first character that is no digit
    value = value * 16 + digit;
  }
  return value;
}

WhiteboardController::WhiteboardController(ScreenSharingController* owner)
    : Controllers::WithStateChangedSignal("meeting-screensharing-whiteboard-change"), owner_(owner) {}

WhiteboardController::~WhiteboardController() {
  imageProviders_.clear();
  if (subscribed_) notificationAdaptors().screenSharing.unsubscribe(this);
  attendeeConnection_.disconnect();
}

WhiteBoard::Painter* WhiteboardController::painterObject() const { return painter_.as<WhiteBoard::Painter>(); }

int32_t WhiteboardController::ownerMode() const { return owner_ ? owner_->state().mode : 0; }

bool WhiteboardController::isLocalHost() const { return attendees_ && attendees_->isLocalHost(); }

void WhiteboardController::start(std::shared_ptr<Attendee::AttendeeManager> attendees,
                                 tb::types::SessionId presenter, uint32_t property) {
  notificationAdaptors().screenSharing.subscribe(this);
  subscribed_ = true;
  attendees_ = std::move(attendees);
  streamProperty = property;
  if (attendees_) {
    std::weak_ptr<WhiteboardController> weak = weak_from_this();
    attendeeConnection_ =
        attendees_->attendeeChanged.connect([weak](tb::types::SessionId id, Attendee::ChangedReason reason) {
          auto self = weak.lock();
          if (!self || reason != Attendee::ChangedReason::Role) return;
          const auto& own = self->attendees_ ? self->attendees_->selfAttendee : nullptr;
          if (own && own->sessionId == id) self->updatePermissions(true);
        });
  }
  updatePermissions(false);
  notify();
  if (presenter.value != 0) onPresenterStreamStarted(presenter);
  if (property != 0) onStreamNotice(property);
}

void WhiteboardController::stop() {
  if (subscribed_) notificationAdaptors().screenSharing.unsubscribe(this);
  subscribed_ = false;
  attendeeConnection_.disconnect();
  attendees_.reset();
}

bool WhiteboardController::updatePermissions(bool notifyChange) {
  const bool host = isLocalHost();
  const bool hostControls = host || state_.presenting;
  const bool visible = active_ && (state_.watchingAnnotationsAllowed || host || state_.presenting);
  const bool changed = hostControls != state_.hostControls || visible != state_.visible;
  if (visible != state_.visible) state_.tool = None;  // the painter keeps its tool
  state_.hostControls = hostControls;
  state_.visible = visible;
  if (notifyChange && changed) notify();
  return changed;
}

void WhiteboardController::onPresenterStreamStarted(const tb::types::SessionId& /*presenter*/) {
  auto* feature = getScreenSharingFeature();
  if (feature && feature->isPresenter()) feature->requestPainter(kAnyPainter);
}

void WhiteboardController::onPresenterStreamStopped(const tb::types::SessionId& /*presenter*/) { deactivate(); }

void WhiteboardController::onStreamNotice(unsigned /*property*/) {
  if (auto* feature = getScreenSharingFeature()) feature->requestPainter(kAnyPainter);
}

void WhiteboardController::onWhiteboardPainterReady(const RefObj::Ptr& painter) {
  if (painter.get() == painter_.get()) return;
  painter_ = painter;
  auto* feature = getScreenSharingFeature();
  if (!feature) return;
  auto* p = painterObject();
  if (!p) {
    deactivate();
    return;
  }
  state_.presenting = p->isHosting();
  if (state_.presenting) {
    feature->setRemoteWhiteboardAllowed(state_.presentingAnnotationsAllowed);
    if (state_.tool != None) {
      state_.tool = None;
      p->setTool(WhiteBoard::Painter::kPen);
      notify();
    }
    p->clearAll();
  } else {
    state_.watchingAnnotationsAllowed = feature->isRemoteWhiteboardAllowed();
  }
  if (!colorInitialised_) {
    std::string color = kPresenterColor;
    if (!state_.presenting) {
      const auto& own = attendees_ ? attendees_->selfAttendee : nullptr;
      const uint32_t session = own ? own->sessionId.value : 0;
      color = whiteboardPalette.empty() ? "#000000" : std::string(whiteboardPaletteEntry(session));
    }
    setColor(color, false);
    colorInitialised_ = true;
  }
  applyColor();
  active_ = true;
  updatePermissions(false);
  notify();
  setWhiteboardStreamRunning(true);
}

void WhiteboardController::deactivate() {
  painter_.reset();
  if (!active_) return;
  active_ = false;
  state_.presenting = false;
  state_.watchingAnnotationsAllowed = false;
  updatePermissions(false);
  notify();
  setWhiteboardStreamRunning(false);
}

void WhiteboardController::onRemoteWhiteboardAllowed(bool allowed) {
  if (allowed == state_.watchingAnnotationsAllowed) return;
  state_.watchingAnnotationsAllowed = allowed;
  updatePermissions(false);
  notify();
}

void WhiteboardController::onWhiteboardAction(tb::types::WhiteboardAction action) {
  auto* p = painterObject();
  if (!p || !state_.presenting) return;
  switch (action) {
    case tb::types::WhiteboardAction::DisallowRemoteDrawing:
      setPresentingAnnotationsAllowed(false);
      break;
    case tb::types::WhiteboardAction::AllowRemoteDrawing:
      setPresentingAnnotationsAllowed(true);
      break;
    case tb::types::WhiteboardAction::DeleteAllArrows:
      p->dellAllArrows();
      break;
    case tb::types::WhiteboardAction::ClearAll:
      p->clearAll();
      break;
  }
}

void WhiteboardController::setTool(int32_t tool) {
  auto* p = painterObject();
  if (!p || tool == state_.tool) return;
  state_.tool = tool;
  p->setTool(tool == Eraser ? WhiteBoard::Painter::kEraser
                            : tool == Arrow ? WhiteBoard::Painter::kArrowTool : WhiteBoard::Painter::kPen);
  notify();
}

void WhiteboardController::saveTool() {
  savedTool_ = state_.tool;
  state_.tool = None;
  notify();
}

void WhiteboardController::restoreTool() {
  state_.tool = savedTool_;
  savedTool_ = None;
  notify();
}

void WhiteboardController::applyColor() {
  if (auto* p = painterObject()) p->setColour(whiteboardColorValue(state_.color));
}

void WhiteboardController::setColor(const std::string& color, bool notifyChange) {
  if (color == state_.color) return;
  state_.color = color;
  applyColor();
  if (notifyChange) notify();
}

void WhiteboardController::erase(bool all) {
  auto* feature = getScreenSharingFeature();
  auto* p = painterObject();
  if (!feature || !p) return;
  if (!all)
    p->clearMy();
  else if (state_.presenting)
    p->clearAll();
  else
    feature->requestWhiteboardAction(feature->getPresenterId(), tb::types::WhiteboardAction::ClearAll);
}

void WhiteboardController::deleteArrows(bool all) {
  auto* feature = getScreenSharingFeature();
  auto* p = painterObject();
  if (!feature || !p) return;
  if (!all)
    p->dellMyArrow();
  else if (state_.presenting)
    p->dellAllArrows();
  else
    feature->requestWhiteboardAction(feature->getPresenterId(), tb::types::WhiteboardAction::DeleteAllArrows);
}

void WhiteboardController::undo() {
  if (auto* p = painterObject()) p->undo();
}

void WhiteboardController::showToolbar(bool show) {
  if (state_.presenting || show == state_.toolbarVisible) return;
  state_.toolbarVisible = show;
  notify();
}

void WhiteboardController::setSize(int32_t width, int32_t height) {
  if (width == 0 || height == 0 || (width == width_ && height == height_)) return;
  auto* feature = getScreenSharingFeature();
  if (!feature) return;
  width_ = width;
  height_ = height;
  if (ownerMode() == ScreenSharingController::PresentingWhiteboard) feature->setWhiteboardSize(width, height);
  notify();
}

void WhiteboardController::setPresentingAnnotationsAllowed(bool allowed) {
  auto* feature = getScreenSharingFeature();
  if (!feature) return;
  if (state_.presenting) {
    if (allowed == state_.presentingAnnotationsAllowed) return;
    state_.presentingAnnotationsAllowed = allowed;
    feature->setRemoteWhiteboardAllowed(allowed);
    notify();
    return;
  }
  feature->requestWhiteboardAction(feature->getPresenterId(),
                                   allowed ? tb::types::WhiteboardAction::AllowRemoteDrawing
                                           : tb::types::WhiteboardAction::DisallowRemoteDrawing);
}

void WhiteboardController::registerImageProvider(IWhiteboardSnapshotProvider* provider) {
  if (std::find(imageProviders_.begin(), imageProviders_.end(), provider) != imageProviders_.end()) {
    LOG_FLT("[WhiteboardController] image provider %p already registered", static_cast<void*>(provider));
    return;
  }
  imageProviders_.push_back(provider);
}

void WhiteboardController::unregisterImageProvider(IWhiteboardSnapshotProvider* provider) {
  auto it = std::find(imageProviders_.begin(), imageProviders_.end(), provider);
  if (it == imageProviders_.end()) {
    LOG_FLT("[WhiteboardController] no %p image provider registered", static_cast<void*>(provider));
    return;
  }
  imageProviders_.erase(it);
}

void WhiteboardController::requestSnapshot() {
  if (imageProviders_.empty()) {
    LOG_FLT("[WhiteboardController] no image providers yet");
    return;
  }
  IWhiteboardSnapshotProvider* provider = imageProviders_.back();
  {
    std::lock_guard<std::mutex> guard(provider->mutex);
    if (provider->pendingRequest) return;  // the earlier request still runs
    auto self = shared_from_this();
    provider->pendingRequest = [self](IWhiteboardSnapshotProvider::WhiteboardSnapshot s) {
      self->onSnapshot(std::move(s));
    };
  }
  provider->createWhiteboardSnapshot();
}

void WhiteboardController::onSnapshot(IWhiteboardSnapshotProvider::WhiteboardSnapshot snapshot) {
  if (snapshot.pixels.empty()) {
    LOG_FLT("[WhiteboardController] failed to get whiteboard snapshot from provider");
    return;
  }
  pendingSnapshot_ = std::move(snapshot);
  postUIEventValue("request-file-name", uie::Value());
}

void WhiteboardController::fileNameReady(const std::string& fileToken, const std::string& extension) {
  // The page hands back the token of its save dialog's choice; a path it
  // makes up names no file here.
  const auto path = uie::files::pathOf(fileToken);
  if (fileToken.empty() || extension.empty() || !path) {
    LOG_WRN("[WhiteboardController] no file selected");
    return;
  }
  if (pendingSnapshot_.pixels.empty()) {
    LOG_FLT("[WhiteboardController] failed to capture whiteboard image");
    return;
  }
  auto snapshot = std::exchange(pendingSnapshot_, {});
  auto image = uie::Image::fromPixels(static_cast<uint32_t>(snapshot.width), static_cast<uint32_t>(snapshot.height),
                                      std::move(snapshot.pixels));
  LOG_INF("[WhiteboardController] Filepath: %s", path->c_str());
  const bool jpeg = extension == "jpg" || extension == "jpeg";
  std::vector<uint8_t> bytes;
  const bool encoded = image && image->save(jpeg ? uie::Image::Encoding::Jpeg : uie::Image::Encoding::Png, bytes, 100);
  if (encoded && writeFileReplacing(*path, bytes))
    LOG_INF("[WhiteboardController] success saving image");
  else
    LOG_FLT("[WhiteboardController] failed to save image");
}

void WhiteboardController::trackStartDraw() {
  const int32_t mode = ownerMode();
  const bool screen =
      mode == ScreenSharingController::PresentingScreen || mode == ScreenSharingController::WatchingScreen;
  if (auto* analytics = Application::App::getAnalyticsController())
    analytics->postInMeetingEvent("start_draw", screen ? "screenshare" : "whiteboard");
}

void WhiteboardController::finishDraw(int32_t x, int32_t y) {
  auto* p = painterObject();
  if (!p || state_.tool == None || state_.tool == Arrow) return;
  p->moveItem(x, y);
  p->finishItem();
}

}  // namespace Meeting
