#include "meetingclient/src/PresentationBroadcastController.h"

#include "common/Logger.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

PresentationBroadcastController::PresentationBroadcastController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

PresentationBroadcastController::~PresentationBroadcastController() {
  LOG_EVT("PresentationBroadcastController::~PresentationBroadcastController - %p", static_cast<void*>(this));
}

std::string PresentationBroadcastController::openParameters(const std::string& url, const std::string& id) {
  if (url.empty() || id.empty()) return url;
  return url + (url.find('?') != std::string::npos ? "&id=" : "?id=") + id;
}

void PresentationBroadcastController::send(const std::string& name, const std::string& parameters) {
  auto rt = client ? client->getRTNotificationsController() : nullptr;
  if (!rt) return;
  // The completion keeps the controller until the answer came.
  std::shared_ptr<PresentationBroadcastController> self = weak_from_this().lock();
  rt->sendCommand(name, parameters, [self](uint32_t requestId, types::RTResponseCodes code, const std::string& text) {
    if (code != types::RT_OK)
      LOG_FLT("Failed to send RT message requestId = %d, result = %d, description = %s", static_cast<int>(requestId),
              static_cast<int>(code), text.c_str());
  });
}

void PresentationBroadcastController::enter(types::BroadcasterState state) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state == state) return;
    m_state = state;
  }
  if (auto* d = client ? client->getPresentationBroadcasterNotificationsDelegate() : nullptr)
    d->onBroadcastStateChanged(state);
}

void PresentationBroadcastController::startPresentation(const std::string& url, const std::string& id) {
  start(PresentationParams{url, id, false});
}

void PresentationBroadcastController::start(const PresentationParams& params) {
  LOG_EVT("Start broadcasting of presentation: %s", params.url.c_str());
  if (state() != static_cast<int32_t>(types::BroadcasterState::Idle)) send("PP_STOP", "");
  send(params.open2 ? "PP_OPEN2" : "PP_OPEN", openParameters(params.url, params.id));
  enter(types::BroadcasterState::Opening);
}

void PresentationBroadcastController::showPresentationPage(const std::string& page) {
  LOG_EVT("Show presentation page: %s", page.c_str());
  send("PP_SHOW", page);
}

void PresentationBroadcastController::stop() { send("PP_STOP", ""); }

void PresentationBroadcastController::onCreated(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_presentationUrl = url;
  }
  if (auto* d = client ? client->getPresentationBroadcasterNotificationsDelegate() : nullptr)
    d->onPresentationUrlChanged(url);
}

void PresentationBroadcastController::onReady() { enter(types::BroadcasterState::Ready); }

void PresentationBroadcastController::onShow(const std::string& page) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pageUrl = page;
  }
  enter(types::BroadcasterState::Playing);
  if (auto* d = client ? client->getPresentationBroadcasterNotificationsDelegate() : nullptr)
    d->onPresentationPageChanged(page);
}

void PresentationBroadcastController::onFailed(const std::string& command) {
  LOG_WRN("Failed to process broadcaster command: %s", command.c_str());
  enter(types::BroadcasterState::Failed);
  if (auto* d = client ? client->getPresentationBroadcasterNotificationsDelegate() : nullptr)
    d->onBroadcastError(command);
  send("PP_STOP", "");
}

void PresentationBroadcastController::onStopped() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ownerId = types::SessionId{0};
  }
  enter(types::BroadcasterState::Idle);
}

void PresentationBroadcastController::setOwner(types::SessionId id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ownerId = id;
}

int32_t PresentationBroadcastController::state() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int32_t>(m_state);
}

types::SessionId PresentationBroadcastController::owner() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ownerId;
}

std::string PresentationBroadcastController::url() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_presentationUrl;
}

std::string PresentationBroadcastController::pageUrl() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pageUrl;
}

}  // namespace tb
