/*
 * Turns playback requests into commands and the server's notices into state, progress and resource
 * changes for the delegate. Only start and seekRecording set the state ahead of the server;
 * otherwise it moves with the notices. enter, setProgress and onCreated compare and store under
 * m_mutex, release it, and call the delegate only on a real change. The mutex is not recursive, so
 * code holding it must not call state(), duration() or the other queries.
 */
#include "meetingclient/src/RecordingBroadcastController.h"

#include "common/Clock.h"
#include "common/Logger.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/src/ChatController.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

namespace {

// Always opens the query with '?', so it must run before withId, which looks for one.
std::string withPassword(const std::string& url, const std::string& password) {
  if (url.empty() || password.empty()) return url;
  return url + "?pswd=" + ChatController::base64Encode(password);
}

// "a.g722" with id 7 becomes "a.g722?id=7", or continues with "&id=7" after a password. An empty
// URL stays empty, so an absent screen stream gets no query.
std::string withId(const std::string& url, const std::string& id) {
  if (url.empty() || id.empty()) return url;
  return url + (url.find('?') != std::string::npos ? "&id=" : "?id=") + id;
}

}  // namespace

RecordingBroadcastController::RecordingBroadcastController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

RecordingBroadcastController::~RecordingBroadcastController() {
  LOG_EVT("RecordingBroadcastController::~RecordingBroadcastController - %p", static_cast<void*>(this));
}

// m_clock is not under m_mutex, so set it before seeks and progress notices begin. The clock is
// called with the mutex held and must not query this controller.
void RecordingBroadcastController::setClock(Clock clock) { m_clock = std::move(clock); }

int64_t RecordingBroadcastController::now() const { return m_clock ? m_clock() : Utils::getUptimeMs(); }

std::string RecordingBroadcastController::openParameters(const std::string& u, const RecordingParams& params) {
  auto decorate = [&params](const std::string& x) { return withId(withPassword(x, params.password), params.id); };
  // A video file is a single parameter; ".mp4" counts anywhere in the URL, not just at its end.
  if (u.find(".mp4") != std::string::npos) return decorate(u);
  std::string audio = u;
  // Only the last ".mp3" is exchanged: "a.mp3" gives "a.g722", and a name without it, "rec", gives
  // "rec.g722".
  const size_t mp3 = audio.rfind(".mp3");
  if (mp3 != std::string::npos)
    audio.replace(mp3, 4, ".g722");
  else
    audio += ".g722";
  // Built from the unchanged URL, not from the audio name: "a.mp3" gives "a.mp3.gn".
  const std::string screen = params.withGlintorStream ? u + ".gn" : std::string();
  return decorate(audio) + " " + decorate(screen);
}

// Does nothing without a client or RT controller. An exception from sendCommand passes through, so
// the caller's remaining steps are then skipped.
void RecordingBroadcastController::send(const std::string& name, const std::string& parameters) {
  auto rt = client ? client->getRTNotificationsController() : nullptr;
  if (!rt) return;
  // The completion keeps the controller until the answer came.
  std::shared_ptr<RecordingBroadcastController> self = weak_from_this().lock();
  // A refused command is only logged; the state is left to the server's notices.
  rt->sendCommand(name, parameters, [self](uint32_t requestId, types::RTResponseCodes code, const std::string& text) {
    if (code != types::RT_OK)
      LOG_FLT("Failed to send RT message requestId = %d, result = %d, description = %s", static_cast<int>(requestId),
              static_cast<int>(code), text.c_str());
  });
}

void RecordingBroadcastController::enter(types::BroadcasterState state) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Repeated notices of one state reach the delegate once.
    if (m_state == state) return;
    m_state = state;
  }
  if (auto* d = client ? client->getRecordingBroadcasterNotificationsDelegate() : nullptr)
    d->onBroadcastStateChanged(state);
}

void RecordingBroadcastController::setProgress(uint32_t duration, uint32_t position) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (duration == m_duration && position == m_position) return;
    m_duration = duration;
    m_position = position;
  }
  if (auto* d = client ? client->getRecordingBroadcasterNotificationsDelegate() : nullptr)
    d->onRecordingProgress(duration, position);
}

void RecordingBroadcastController::startRecording(const std::string& url, bool withGlintorStream,
                                                  const std::string& password, const std::string& id) {
  start(RecordingParams{url, id, password, withGlintorStream, false});
}

void RecordingBroadcastController::start(const RecordingParams& params) {
  LOG_EVT("Starting broadcasting: %s", params.url.c_str());
  std::string u = params.url;
  if (size_t at = u.find("https://"); at != std::string::npos) u.replace(at, 8, "http://");
  // Anything but Idle may still have a recording open on the server, so it is stopped before the
  // new one is opened.
  if (state() != static_cast<int32_t>(types::BroadcasterState::Idle)) send("RP_STOP", "");
  send(params.open2 ? "RP_OPEN2" : "RP_OPEN", openParameters(u, params));
  setProgress(0, 0);
  enter(types::BroadcasterState::Opening);
}

void RecordingBroadcastController::playRecording() { send("RP_PLAY", ""); }

void RecordingBroadcastController::pauseRecording() { send("RP_PAUSE", ""); }

void RecordingBroadcastController::seekRecording(uint32_t position) {
  // Shows the target position at once and keeps the known duration, without waiting for the
  // server.
  setProgress(static_cast<uint32_t>(duration()), position);
  send("RP_SEEK", std::to_string(position));
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Restarts the settle time before Seeking is entered, because onProgress reads both fields in
    // that state. A second seek while Seeking restarts it too, though enter then reports nothing.
    m_seekTime = static_cast<uint32_t>(now());
    m_sinceSeek = 0;
  }
  enter(types::BroadcasterState::Seeking);
}

void RecordingBroadcastController::stop() { send("RP_STOP", ""); }

void RecordingBroadcastController::onCreated(const std::string& audioUrl, const std::string& glintorUrl) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (audioUrl == m_audioUrl && glintorUrl == m_glintorUrl) return;
    m_audioUrl = audioUrl;
    m_glintorUrl = glintorUrl;
  }
  if (auto* d = client ? client->getRecordingBroadcasterNotificationsDelegate() : nullptr)
    d->onRecordingResourcesChanged(audioUrl, glintorUrl);
}

void RecordingBroadcastController::onReady(uint32_t duration, uint32_t position) {
  // Read before enter(Ready) overwrites it: playback is started only for a newly opened recording.
  // Idle counts as well, since the stop notice for a previous recording can arrive after start has
  // entered Opening.
  const int32_t s = state();
  if (s == static_cast<int32_t>(types::BroadcasterState::Idle) ||
      s == static_cast<int32_t>(types::BroadcasterState::Opening))
    send("RP_PLAY", "");
  setProgress(duration, position);
  enter(types::BroadcasterState::Ready);
}

void RecordingBroadcastController::onProgress(uint32_t position) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state == types::BroadcasterState::Seeking) {
      // Both sides are 32-bit ticks: the difference stays right across a
      // wrap; a clock that went back gives a "negative" one, not taken.
      const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now()) - m_seekTime);
      if (elapsed >= 0 && static_cast<uint32_t>(elapsed) > m_sinceSeek) m_sinceSeek = static_cast<uint32_t>(elapsed);
      // For a seek at 1000, a notice at 6000 is still dropped and one at 6001 is taken.
      // m_sinceSeek keeps the longest time seen, so a clock stepping back doesn't prolong the
      // wait.
      if (m_sinceSeek <= kSeekSettleMs) return;
    }
  }
  setProgress(static_cast<uint32_t>(duration()), position);
  enter(types::BroadcasterState::Playing);
}

void RecordingBroadcastController::onFailed() {
  LOG_WRN("Failed to process broadcaster command");
  // Failed is reported first; Idle follows only when the server confirms the stop through
  // onStopped.
  enter(types::BroadcasterState::Failed);
  send("RP_STOP", "");
}

void RecordingBroadcastController::onStopped() {
  // Everything is cleared before Idle is entered, so a delegate that queries the controller on
  // Idle finds no leftovers.
  setProgress(0, 0);
  onCreated("", "");
  setOwner(types::SessionId{0});
  enter(types::BroadcasterState::Idle);
}

void RecordingBroadcastController::setOwner(types::SessionId id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ownerId = id;
}

int32_t RecordingBroadcastController::state() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int32_t>(m_state);
}

types::SessionId RecordingBroadcastController::owner() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ownerId;
}

// Signed for the callers; seekRecording and onProgress cast it back to the stored unsigned value.
int32_t RecordingBroadcastController::duration() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int32_t>(m_duration);
}

int32_t RecordingBroadcastController::progress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int32_t>(m_position);
}

// Returns a copy, which stays valid after the lock is released.
std::string RecordingBroadcastController::audioUrl() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_audioUrl;
}

std::string RecordingBroadcastController::glintorUrl() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_glintorUrl;
}

}  // namespace tb
