// The meeting client's object, its locks, construction and teardown, and its
// accessors.
#include "meetingclient/src/MeetingClient.h"

#include <cassert>
#include <chrono>
#include <mutex>

#include "common/Logger.h"
#include "meetingclient/src/AttendeesController.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/ChatController.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/ConferenceTimersController.h"
#include "meetingclient/src/PresentationBroadcastController.h"
#include "meetingclient/src/RTNotificationsController.h"
#include "meetingclient/src/RawRTMessagesController.h"
#include "meetingclient/src/RecordingBroadcastController.h"
#include "meetingclient/src/SPCRecordingController.h"
#include "meetingclient/src/ScreenSharingController.h"
#include "meetingclient/src/VideoController.h"
#include "meetingclient/src/VideoEngineSlot.h"
#include "meetingclient/src/VoIPClientProxy.h"
#include "meetingclient/src/VoIPController.h"
#include "voip/src/AudioEngine.h"
#include "voip/mte/MediaClientConnection.h"
#include "voip/sse/ScreenSharingEngine.h"
#include "voip/videoengine/VideoEngine.h"

namespace tb {

using SharedLock = std::shared_lock<std::shared_mutex>;
using UniqueLock = std::unique_lock<std::shared_mutex>;

MeetingClient::MeetingClient(boost::asio::io_context& io)
    : m_io(io), m_voipClient(std::make_shared<VoIPClientProxy>(this)), m_dropTimer(io) {
  resetSessionState();
  LOG_INF("MeetingClient::MeetingClient %p", static_cast<void*>(this));
}

MeetingClient::~MeetingClient() {
  // No notification of the VoIP client may reach a client going away.
  if (m_voipClient) m_voipClient->detach();
  LOG_INF("MeetingClient::~MeetingClient %p", static_cast<void*>(this));
}

bool MeetingClient::isOnLoop() const { return m_io.get_executor().running_in_this_thread(); }

std::shared_ptr<VoIPClientProxy> MeetingClient::voipClient() const {
  SharedLock guard(m_clientLock);
  return m_voipClient;
}

VoIPClientProxy* MeetingClient::getVoIPClient() const { return voipClient().get(); }

gn::ScreenSharingEngine* MeetingClient::getScreenSharingEngine() const {
  auto vc = voipClient();
  return vc ? vc->getScreenSharingEngine() : nullptr;
}

// --- lifecycle ---

void MeetingClient::createControllers() {
  auto self = shared_from_this();
  auto conference = std::make_shared<ConferenceDescriptor>();
  auto groups = std::make_shared<GroupDescriptor>();
  {
    UniqueLock guard(m_stateLock);
    m_conferenceDescriptor = conference;
    m_groupDescriptor = groups;
  }
  bool fromPreLobby;
  {
    SharedLock guard(m_stateLock);
    fromPreLobby = m_xMeetingSessionParameters.fromPreLobby;
  }
  std::shared_ptr<VoIPController> voice;
  std::shared_ptr<VideoController> video;
  {
    UniqueLock guard(m_controllersLock);
    m_attendeesManager = std::make_shared<AttendeesManager>(self);
    m_attendeesController = std::make_shared<AttendeesController>(self);
    m_chatController = std::make_shared<ChatController>(self);
    m_screenSharingController = std::make_shared<ScreenSharingController>(self);
    if (!fromPreLobby) m_videoController = std::make_shared<VideoController>(self);
    m_rtNotificationsController = std::make_shared<RTNotificationsController>(self, conference, groups);
    m_rawRTMessagesController = std::make_shared<RawRTMessagesController>(self);
    m_recordingBroadcastController = std::make_shared<RecordingBroadcastController>(self);
    m_presentationBroadcastController = std::make_shared<PresentationBroadcastController>(self);
    m_spcRecordingController = std::make_shared<SPCRecordingController>(self);
    m_voipController = std::make_shared<VoIPController>(self);
    m_conferenceTimersController = std::make_shared<ConferenceTimersController>(self);
    voice = m_voipController;
    video = m_videoController;
  }
  if (auto vc = voipClient()) {
    vc->getAudioEngine()->setAgent(voice.get());
    // Not owned by the facade; each of its events in flight holds it.
    vc->getVideoEngine()->setAgent(std::shared_ptr<gn::VideoEngine::Agent>(video));
  }
}

void MeetingClient::releaseControllers() {
  if (auto rt = getRTNotificationsController()) rt->failPendingCommands();
  // Released after the lock, so that no controller's destructor runs under it.
  std::vector<std::shared_ptr<void>> released;
  auto vc = voipClient();
  {
    // The descriptors live under the state lock, which is never taken inside
    // the controllers lock.
    UniqueLock guard(m_stateLock);
    released.push_back(std::move(m_conferenceDescriptor));
    released.push_back(std::move(m_groupDescriptor));
  }
  {
    UniqueLock guard(m_controllersLock);
    if (vc) {
      vc->getAudioEngine()->setAgent(nullptr);
      vc->getScreenSharingEngine()->setAgent(nullptr, 0);
    }
    released.push_back(std::move(m_voipController));
    released.push_back(std::move(m_rtNotificationsController));
    released.push_back(std::move(m_chatController));
    released.push_back(std::move(m_attendeesController));
    released.push_back(std::move(m_screenSharingController));
    released.push_back(std::move(m_rawRTMessagesController));
    released.push_back(std::move(m_recordingBroadcastController));
    released.push_back(std::move(m_presentationBroadcastController));
    released.push_back(std::move(m_spcRecordingController));
    released.push_back(std::move(m_conferenceTimersController));
    if (vc) vc->getVideoEngine()->setAgent(nullptr);
    released.push_back(std::move(m_videoController));
    if (m_attendeesManager) m_attendeesManager->stop(false, false);
    released.push_back(std::move(m_attendeesManager));
  }
  released.clear();
}

void MeetingClient::cleanupSessionState() {
  LOG_DBG("[tb][meetingclient] cleanupSessionState");
  releaseControllers();
  auto vc = voipClient();
  if (!vc || vc->getRetainedCallIds().empty()) {
    LOG_DBG("[tb][meetingclient] cleanupSessionState");
    // A pending wait holds the client; with no session left there is no one
    // to tell, so the client may go at once.
    cancelDropTimer();
    std::shared_ptr<VoIPClientProxy> released;
    auto letGo = [&] {
      UniqueLock guard(m_clientLock);
      released.swap(m_voipClient);
    };
    // Frame calls lent through the slot read the VoIP client without the
    // lock: it goes while none of them is inside.
    std::shared_ptr<VideoEngineSlot> lender;
    {
      SharedLock guard(m_clientLock);
      lender = m_frameSlot.lock();
    }
    if (lender)
      lender->whileClosed(letGo);
    else
      letGo();
    vc.reset();
    released.reset();
    UniqueLock guard(m_delegatesLock);
    m_pSessionNotificationsDelegate = nullptr;
    m_pAttendeeNotificationsDelegate = nullptr;
    m_pBundledAttendeeNotificationsDelegate = nullptr;
    m_pChatNotificationsDelegate = nullptr;
    m_pRawRTMessageNotificationsDelegate = nullptr;
    m_pRecordingBroadcasterNotificationsDelegate = nullptr;
    m_pPresentationBroadcasterNotificationsDelegate = nullptr;
    m_pVoIPNotificationsDelegate = nullptr;
    m_pSpeakerNotificationsDelegate = nullptr;
    m_pScreenSharingNotificationsDelegate = nullptr;
    m_pSPCRecordingNotificationsDelegate = nullptr;
    m_pVideoNotificationsDelegate = nullptr;
  }
  resetSessionState();
}

void MeetingClient::resetSessionState() {
  UniqueLock guard(m_stateLock);
  m_conferenceAttributes.clear();
  m_clientId = kNoSession;
  m_pin.clear();
  m_muted = m_held = m_callActive = false;
  m_screenSharingStopping = m_screenSharingMediaActive = m_audioMediaActive = m_videoMediaActive = false;
  m_selectedPresenters.clear();
  m_videoPresenter = false;
}

// --- delegates ---

#define QRV_DELEGATE(Name, Type, member)                                                 \
  void MeetingClient::set##Name##Delegate(Type* d) { writeDelegate(member, d); }        \
  Type* MeetingClient::get##Name##Delegate() const { return readDelegate(member); }

QRV_DELEGATE(SessionNotifications, ISessionNotificationsDelegate, m_pSessionNotificationsDelegate)
QRV_DELEGATE(AttendeeNotifications, IAttendeeNotificationsDelegate, m_pAttendeeNotificationsDelegate)
QRV_DELEGATE(BundledAttendeeNotifications, IBundledAttendeeNotificationsDelegate,
             m_pBundledAttendeeNotificationsDelegate)
QRV_DELEGATE(ChatNotifications, IChatNotificationsDelegate, m_pChatNotificationsDelegate)
QRV_DELEGATE(RawRTMessageNotifications, IRawRTMessageNotificationsDelegate, m_pRawRTMessageNotificationsDelegate)
QRV_DELEGATE(RecordingBroadcasterNotifications, IBroadcasterRecordingNotificationsDelegate,
             m_pRecordingBroadcasterNotificationsDelegate)
QRV_DELEGATE(PresentationBroadcasterNotifications, IBroadcasterPresentationNotificationsDelegate,
             m_pPresentationBroadcasterNotificationsDelegate)
QRV_DELEGATE(VoIPNotifications, IVoIPNotificationsDelegate, m_pVoIPNotificationsDelegate)
QRV_DELEGATE(SpeakerNotifications, IActiveSpeakerNotificationsDelegate, m_pSpeakerNotificationsDelegate)
QRV_DELEGATE(ScreenSharingNotifications, IScreenSharingNotificationsDelegate, m_pScreenSharingNotificationsDelegate)
QRV_DELEGATE(SPCRecordingNotifications, ISPCRecordingNotificationsDelegate, m_pSPCRecordingNotificationsDelegate)
QRV_DELEGATE(VideoNotifications, IVideoNotificationsDelegate, m_pVideoNotificationsDelegate)

#undef QRV_DELEGATE

// --- controllers ---

std::shared_ptr<AttendeesManager> MeetingClient::getAttendeesManager() const {
  return readController(m_attendeesManager);
}
std::shared_ptr<AttendeesController> MeetingClient::getAttendeesController() const {
  return readController(m_attendeesController);
}
std::shared_ptr<RTNotificationsController> MeetingClient::getRTNotificationsController() const {
  return readController(m_rtNotificationsController);
}
std::shared_ptr<ChatController> MeetingClient::getChatController() const { return readController(m_chatController); }
std::shared_ptr<ScreenSharingController> MeetingClient::getScreenSharingController() const {
  return readController(m_screenSharingController);
}
std::shared_ptr<RawRTMessagesController> MeetingClient::getRawRTMessagesController() const {
  return readController(m_rawRTMessagesController);
}
std::shared_ptr<RecordingBroadcastController> MeetingClient::getRecordingBroadcastController() const {
  return readController(m_recordingBroadcastController);
}
std::shared_ptr<PresentationBroadcastController> MeetingClient::getPresentationBroadcastController() const {
  return readController(m_presentationBroadcastController);
}
std::shared_ptr<SPCRecordingController> MeetingClient::getSPCRecordingController() const {
  return readController(m_spcRecordingController);
}
std::shared_ptr<VideoController> MeetingClient::getVideoController() const {
  return readController(m_videoController);
}
std::shared_ptr<VoIPController> MeetingClient::getVoIPController() const { return readController(m_voipController); }
std::shared_ptr<ConferenceTimersController> MeetingClient::getConferenceTimersController() const {
  return readController(m_conferenceTimersController);
}
std::shared_ptr<ConferenceDescriptor> MeetingClient::getConferenceDescriptor() const {
  SharedLock guard(m_stateLock);
  return m_conferenceDescriptor;
}
std::shared_ptr<GroupDescriptor> MeetingClient::getGroupDescriptor() const {
  SharedLock guard(m_stateLock);
  return m_groupDescriptor;
}

// --- state accessors ---

types::SessionId MeetingClient::getOwnSessionId() const {
  SharedLock guard(m_stateLock);
  return m_callActive ? m_clientId : kNoSession;
}

std::string MeetingClient::getMeetingId() const {
  SharedLock guard(m_stateLock);
  return m_callActive ? m_xMeetingSessionParameters.meetingId : std::string();
}

std::string MeetingClient::getGUID() const {
  SharedLock guard(m_stateLock);
  return m_guid;
}

std::string MeetingClient::getPIN() const {
  SharedLock guard(m_stateLock);
  return m_pin;
}

uint32_t MeetingClient::getConferenceId() const {
  SharedLock guard(m_stateLock);
  return m_conferenceDescriptor ? m_conferenceDescriptor->getConferenceId() : 0;
}

uint64_t MeetingClient::getConferenceNumber() const {
  SharedLock guard(m_stateLock);
  return m_conferenceDescriptor ? m_conferenceDescriptor->getConferenceNumber() : 0;
}

uint32_t MeetingClient::getCreationDateTime() const {
  bool hasClient = voipClient() != nullptr;
  SharedLock guard(m_stateLock);
  if (!m_callActive || !m_conferenceDescriptor || !hasClient) return 0;
  return m_conferenceDescriptor->getCreationDateTime();
}

GroupState MeetingClient::getGroupState(int32_t group) const {
  SharedLock guard(m_stateLock);
  return m_groupDescriptor ? m_groupDescriptor->getState(group) : GroupState{};
}

int32_t MeetingClient::getConferenceAttributeValue(int32_t key) const {
  SharedLock guard(m_stateLock);
  auto it = m_conferenceAttributes.find(key);
  return it == m_conferenceAttributes.end() ? -1 : it->second.getValue();
}

types::ConferenceMode MeetingClient::getConferenceMode() const {
  SharedLock guard(m_stateLock);
  return m_conferenceMode;
}

bool MeetingClient::isClientMuted() const {
  SharedLock guard(m_stateLock);
  return m_callActive && m_muted;
}

bool MeetingClient::isClientHeld() const {
  SharedLock guard(m_stateLock);
  return m_callActive && m_held;
}

bool MeetingClient::isCallActive() const {
  SharedLock guard(m_stateLock);
  return m_callActive;
}

bool MeetingClient::isSessionTerminated() const {
  SharedLock guard(m_stateLock);
  return m_sessionTerminated;
}

bool MeetingClient::isConferenceLocked() const {
  bool hasClient = voipClient() != nullptr;
  SharedLock guard(m_stateLock);
  if (!m_callActive || !m_conferenceDescriptor || !hasClient) return false;
  return m_conferenceDescriptor->isLocked();
}

bool MeetingClient::isConferenceRecording() const {
  SharedLock guard(m_stateLock);
  return m_callActive && m_conferenceDescriptor && m_conferenceDescriptor->isRecording();
}

bool MeetingClient::getConferenceDescriptorFlag() const {
  SharedLock guard(m_stateLock);
  return m_conferenceDescriptor && m_conferenceDescriptor->isQAMode();
}

bool MeetingClient::isScreenSharingMediaActive() const {
  SharedLock guard(m_stateLock);
  return m_screenSharingMediaActive;
}

bool MeetingClient::isScreenSharingStopping() const {
  SharedLock guard(m_stateLock);
  return m_screenSharingStopping;
}

bool MeetingClient::isAudioMediaActive() const {
  SharedLock guard(m_stateLock);
  return m_audioMediaActive;
}

bool MeetingClient::isVideoMediaActive() const {
  SharedLock guard(m_stateLock);
  return m_videoMediaActive;
}

bool MeetingClient::isEndOfWelcome() const {
  SharedLock guard(m_stateLock);
  return m_endOfWelcome;
}

bool MeetingClient::isVideoPresenterRequested() const {
  SharedLock guard(m_stateLock);
  return m_videoPresenter;
}

MeetingSessionParameters MeetingClient::getSessionParameters() const {
  SharedLock guard(m_stateLock);
  return m_xMeetingSessionParameters;
}

std::shared_ptr<MeetingAttendee> MeetingClient::getOwnAttendee() const {
  SharedLock guard(m_stateLock);
  if (!m_callActive || m_clientId == kNoSession) return nullptr;
  auto manager = readController(m_attendeesManager);
  return manager ? manager->find(m_clientId) : nullptr;
}

std::string MeetingClient::getCallingName() const {
  auto own = getOwnAttendee();
  return own ? own->getName() : std::string();
}

uint32_t MeetingClient::getOwnMediaFlags() const {
  auto own = getOwnAttendee();
  return own ? own->getMediaFlags() : 0;
}

bool MeetingClient::isOwnAudioActive() const {
  auto own = getOwnAttendee();
  return own && own->hasAudio();
}

bool MeetingClient::isOwnScreenSharingActive() const {
  auto own = getOwnAttendee();
  return own && own->hasScreenSharing();
}

bool MeetingClient::isOwnVideoActive() const {
  auto own = getOwnAttendee();
  return own && own->hasVideo();
}

bool MeetingClient::isVideoPresenter() const {
  auto own = getOwnAttendee();
  return own && own->isVideoPresenter();
}

int32_t MeetingClient::isModerator() const {
  if (auto own = getOwnAttendee()) return own->isModerator();
  SharedLock guard(m_stateLock);
  return m_xMeetingSessionParameters.isModerator ? 1 : 0;
}

bool MeetingClient::promoteAsDirector(types::SessionId id) {
  if (getSessionId() == kNoSession) return false;
  if (auto sharing = getScreenSharingController()) {
    sharing->clearDirector();
    sharing->promoteAsDirector(id);
  }
  return true;
}

void MeetingClient::setGUID(const std::string& guid) {
  UniqueLock guard(m_stateLock);
  m_guid = guid;
}

void MeetingClient::setPIN(const std::string& pin) {
  UniqueLock guard(m_stateLock);
  m_pin = pin;
}

void MeetingClient::setEndOfWelcome(bool ended) {
  UniqueLock guard(m_stateLock);
  m_endOfWelcome = ended;
}

// --- the RT channel ---

void MeetingClient::sendRTMessage(const std::string& text) {
  SharedLock guard(m_clientLock);
  if (m_voipClient) m_voipClient->sendMessage(text);
}

uint32_t MeetingClient::getNextRequestId() {
  SharedLock guard(m_clientLock);
  return m_voipClient ? static_cast<uint32_t>(m_voipClient->nextRequestId()) : 0;
}

// --- screen-sharing traffic ---

MeetingClient::ScreenSharingStats MeetingClient::getScreenSharingStats() const {
  // One set of previous samples for the whole process, on the monotonic
  // clock (a wall clock may jump).
  static std::mutex lock;
  static auto previousTime = std::chrono::steady_clock::now();
  static uint64_t previousSent = 0;
  static uint64_t previousReceived = 0;

  ScreenSharingStats stats;
  if (auto vc = voipClient()) {
    const gn::MTE::TCPStats& totals = vc->getScreenSharingEngine()->getTransportStats();
    stats.sentBytes = totals.sent();
    stats.receivedBytes = totals.received();
  }
  std::lock_guard<std::mutex> guard(lock);
  auto now = std::chrono::steady_clock::now();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - previousTime).count();
  uint64_t divisor = seconds < 1 ? 1 : static_cast<uint64_t>(seconds);
  // A counter that went back (a new engine) counts from 0.
  stats.sentBitsPerSecond = (stats.sentBytes >= previousSent ? stats.sentBytes - previousSent : stats.sentBytes) * 8 / divisor;
  stats.receivedBitsPerSecond =
      (stats.receivedBytes >= previousReceived ? stats.receivedBytes - previousReceived : stats.receivedBytes) * 8 /
      divisor;
  previousTime = now;
  previousSent = stats.sentBytes;
  previousReceived = stats.receivedBytes;
  return stats;
}

}  // namespace tb
