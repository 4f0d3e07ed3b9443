/*
 * Gives callers on other threads one entry point to a meeting client. Most commands are posted to
 * the io_context worker through queue or bound, calls that need the worker's answer wait for it up
 * to a limit, and simple queries read the client on the caller's own thread. The client sits in an
 * atomic holder, so it can be created, replaced or taken out while other threads load it; each
 * caller then works on its own shared pointer. Before initClient or startMeetingSession has made a
 * client, commands do nothing and queries return a fixed fallback value.
 */
#include "meetingclient/src/MeetingClientSession.h"

#include <boost/asio/post.hpp>

#include <exception>
#include <utility>

#include "meetingclient/src/AttendeesController.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/ChatController.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/PresentationBroadcastController.h"
#include "meetingclient/src/RTNotificationsController.h"
#include "meetingclient/src/RawRTMessagesController.h"
#include "meetingclient/src/RecordingBroadcastController.h"
#include "meetingclient/src/SPCRecordingController.h"
#include "meetingclient/src/TimerActions.h"
#include "meetingclient/src/VideoEngineProxy.h"
#include "meetingclient/src/VoiceEngineProxy.h"

namespace tb {

// The default set builds the real client and proxies. createClient goes through these functions
// alone, so passing other factories to the constructor replaces all three objects without a change
// elsewhere.
MeetingClientSession::Factories MeetingClientSession::Factories::standard() {
  Factories f;
  f.client = [](boost::asio::io_context& io) { return std::make_shared<MeetingClient>(io); };
  f.voiceEngine = [](std::shared_ptr<MeetingClient> c) { return std::make_shared<VoiceEngineProxy>(std::move(c)); };
  f.videoEngine = [](std::shared_ptr<MeetingClient> c) { return std::make_shared<VideoEngineProxy>(std::move(c)); };
  return f;
}

MeetingClientSession::MeetingClientSession() : MeetingClientSession(Factories::standard()) {}

MeetingClientSession::MeetingClientSession(Factories factories) : m_factories(std::move(factories)) {
  LOG_DBG("MeetingClientSession::MeetingClientSession %p", static_cast<void*>(this));
}

namespace {

// The session's part in the teardown, owned by the job that runs it: the
// destructor does not wait longer than its limit, and a teardown that runs
// later must not touch the destroyed session. Declared so that, destroyed
// unrun, the members go in the same order: video, voice, client.
struct Teardown {
  std::shared_ptr<MeetingClient> client;
  std::shared_ptr<VoiceEngineProxy> voice;
  std::shared_ptr<VideoEngineProxy> video;
  void operator()() {
    // The proxies are released before the client they were built with, so the session's hold on
    // the client is the last to go.
    video.reset();
    voice.reset();
    if (client) {
      // The state is cleaned up while the client is still held here, because other owners, such as
      // a queued job, may keep the object alive after the reset. A teardown that is destroyed
      // without running skips this step.
      client->cleanupSessionState();
      client.reset();
    }
  }
};

}  // namespace

MeetingClientSession::~MeetingClientSession() {
  LOG_DBG("MeetingClientSession::~MeetingClientSession %p", static_cast<void*>(this));
  // The holders are emptied at once on this thread and their contents move into the job, so the
  // job needs nothing from the session. Braced initialisers are evaluated left to right: the
  // client goes first, then voice, then video.
  Teardown teardown{m_client.exchange(nullptr), m_voiceEngine.exchange(nullptr), m_videoEngine->exchange(nullptr)};
  // Without an io_context there is no worker to post to, so the teardown runs right here.
  if (m_ioService)
    postAndWait<void>(m_ioService, std::move(teardown), m_teardownLimit);
  else
    teardown();
}

// --- the frame ---

void MeetingClientSession::notConfigured(const char* name) { LOG_WRN("%s: meeting client is not configured", name); }

// Takes the client at the time of the call and hands the body to the worker. The result says
// whether the job was handed over, not whether the operation worked: a body that finds its
// controller missing still gives true.
bool MeetingClientSession::queue(const char* name, Body body) {
  auto client = m_client.load();
  if (!client) {
    notConfigured(name);
    return false;
  }
  // The job holds the session and the client, so both outlive the wait in the queue. The body acts
  // on the client that was current when the call was made, even if the holder has changed since.
  // The session must be owned by a shared_ptr, or shared_from_this throws.
  return dispatch([self = shared_from_this(), client = std::move(client), body = std::move(body)] { body(*client); });
}

// Looks the client up when the job runs, not when the call is made. A request made before a queued
// start has created the client can therefore still reach it, while one that finds none is dropped
// without a warning.
void MeetingClientSession::bound(Body body) {
  dispatch([self = shared_from_this(), body = std::move(body)] {
    if (auto client = self->m_client.load()) body(*client);
  });
}

void MeetingClientSession::setDelegates(IDelegatesGetter* delegates) {
  // The pointer is kept and asked again whenever createClient runs, so the getter must stay valid
  // after this call. A null getter leaves the delegates of an existing client as they are.
  m_delegates = delegates;
  applyDelegates();
}

bool MeetingClientSession::initClient() {
  // weak_from_this is used because shared_from_this would throw for a session that no shared_ptr
  // owns; here that case becomes a plain false.
  std::shared_ptr<MeetingClientSession> self = weak_from_this().lock();
  if (!self) {
    // A job that outlives a timed-out wait must hold the session.
    LOG_FLT("MeetingClientSession::initClient - the session is not shared");
    return false;
  }
  // Creation runs on the worker, and the caller waits. Success needs both a finished job and a
  // client in the holder.
  bool done = postAndWait<void>(m_ioService, [self] { self->createClient(); }, m_waitLimit);
  return done && m_client.load() != nullptr;
}

// Runs on the worker, from initClient or startOnWorker. The steps depend on each other: the
// controllers are created before the delegates are set, and both proxies need the client.
void MeetingClientSession::createClient() {
  auto client = m_factories.client(*m_ioService);
  // The client becomes visible to other threads before createControllers has run, so code that
  // fetches a controller from it has to accept null.
  m_client.store(client);
  client->createControllers();
  applyDelegates();
  m_voiceEngine.store(m_factories.voiceEngine(client));
  // The client gets the holder itself, not the engine. It is lent before the engine is put in, and
  // later exchanges of the content, in the teardown for example, go through the same holder.
  client->lendFramesThrough(m_videoEngine);
  m_videoEngine->exchange(m_factories.videoEngine(client));
}

void MeetingClientSession::applyDelegates() {
  auto client = m_client.load();
  IDelegatesGetter* d = m_delegates;
  // Called from setDelegates and from createClient, so the getter and the client may come in
  // either order: whichever comes second finds the other and does the work.
  if (!client || !d) return;
  client->setSessionNotificationsDelegate(d->getSessionNotificationsDelegate());
  client->setAttendeeNotificationsDelegate(d->getAttendeeNotificationsDelegate());
  client->setBundledAttendeeNotificationsDelegate(d->getBundledAttendeeNotificationsDelegate());
  client->setChatNotificationsDelegate(d->getChatNotificationsDelegate());
  client->setRawRTMessageNotificationsDelegate(d->getRawRTMessageNotificationsDelegate());
  client->setRecordingBroadcasterNotificationsDelegate(d->getRecordingBroadcasterNotificationsDelegate());
  client->setPresentationBroadcasterNotificationsDelegate(d->getPresentationBroadcasterNotificationsDelegate());
  client->setVoIPNotificationsDelegate(d->getVoIPNotificationsDelegate());
  client->setVideoNotificationsDelegate(d->getVideoNotificationsDelegate());
  client->setSpeakerNotificationsDelegate(d->getActiveSpeakerNotificationsDelegate());
  client->setScreenSharingNotificationsDelegate(d->getScreenSharingNotificationsDelegate());
  client->setSPCRecordingNotificationsDelegate(d->getSPCRecordingNotificationsDelegate());
}

void MeetingClientSession::releaseClient() {
  // The temporary is run on the spot by the trailing call, without posting or waiting. In
  // startOnWorker this already happens on the worker, where waiting for a further job would block
  // the thread that has to run it.
  Teardown{m_client.exchange(nullptr), m_voiceEngine.exchange(nullptr), m_videoEngine->exchange(nullptr)}();
}

// --- meeting session ---

types::CallId MeetingClientSession::startMeetingSession(const MeetingSessionParameters& parameters) {
  // The job owns the session and a copy of the parameters, since it may still run after the wait
  // has timed out and the caller's reference has gone.
  auto self = shared_from_this();
  return postAndWait<types::CallId>(
             m_ioService, [self, parameters] { return self->startOnWorker(parameters); }, m_waitLimit)
      .first;
}

types::CallId MeetingClientSession::startOnWorker(const MeetingSessionParameters& parameters) {
  // With no client, whatever is left in the engine holders is released first, so that an old proxy
  // does not stay beside the new client.
  if (!m_client.load()) {
    releaseClient();
    createClient();
  }
  auto client = m_client.load();
  MeetingSessionParameters copy = parameters;
  // An empty URL stays empty, so that the client refuses it.
  if (!copy.wsURL.empty() && copy.wsURL.back() != '/') copy.wsURL += '/';
  LOG_INF("MeetingClientSession::startMeetingSession %s", copy.toString().c_str());
  try {
    return types::CallId{client->startMeetingSession(copy)};
  } catch (const std::exception& e) {
    LOG_FLT("exception: %s", e.what());
    // An exception from the client becomes call id -1, so it does not pass out of the worker's
    // job.
    return types::CallId{-1};
  }
}

void MeetingClientSession::stopMeetingSession() {
  queue("stopMeetingSession", [](MeetingClient& c) {
    // Leaving means that the client drops its own attendee. The caller does not wait; the end is
    // reported through the delegates.
    if (auto ac = c.getAttendeesController()) ac->dropSelf();
  });
}

void MeetingClientSession::onPasswordResult(uint32_t code) {
  if (code != 0) LOG_WRN("RT_PASSWORD response code=%u", code);
}

void MeetingClientSession::providePassword(const std::string& password) {
  queue("providePassword", [password](MeetingClient& c) {
    auto rt = c.getRTNotificationsController();
    if (!rt) return;
    // The handler captures nothing and calls a static function, so the response may arrive after
    // the session has been destroyed.
    rt->sendCommand("PASSWORD", password, [](uint32_t, types::RTResponseCodes code, const std::string&) {
      onPasswordResult(code);
    });
  });
}

// --- meeting-level operations ---

bool MeetingClientSession::muteGroup(types::MutePolicy policy, types::CallRole group) {
  // The true returned here means that the request is on its way to the worker; the Q&A calls below
  // answer in the same sense.
  return queue("muteGroup", [policy, group](MeetingClient& c) {
    if (auto ac = c.getAttendeesController()) ac->muteGroup(policy, group);
  });
}

void MeetingClientSession::holdGroup(bool hold, types::CallRole group) {
  queue("holdGroup", [hold, group](MeetingClient& c) {
    if (auto ac = c.getAttendeesController()) ac->holdGroup(hold, group);
  });
}

void MeetingClientSession::lobbyMode(types::LobbyMode mode) {
  queue("lobbyMode", [mode](MeetingClient& c) {
    if (auto ac = c.getAttendeesController()) ac->setLobbyMode(mode);
  });
}

bool MeetingClientSession::qaMode(bool enable) {
  return queue("qaMode", [enable](MeetingClient& c) {
    if (auto ac = c.getAttendeesController()) ac->setQAMode(enable);
  });
}

bool MeetingClientSession::qaTalkNext() {
  return queue("qaTalkNext", [](MeetingClient& c) {
    if (auto ac = c.getAttendeesController()) ac->qaTalkNext();
  });
}

bool MeetingClientSession::qaClearQueue() {
  return queue("qaClearQueue", [](MeetingClient& c) {
    if (auto ac = c.getAttendeesController()) ac->qaClearQueue();
  });
}

bool MeetingClientSession::qaRequest(types::SessionId attendee, bool request) {
  return queue("qaRequest", [attendee, request](MeetingClient& c) {
    if (auto ac = c.getAttendeesController()) ac->qaRequestAttendee(attendee, request);
  });
}

bool MeetingClientSession::qaAllowTalk(types::SessionId attendee, bool allow) {
  return queue("qaAllowTalk", [attendee, allow](MeetingClient& c) {
    if (auto ac = c.getAttendeesController()) ac->qaTalkAttendee(attendee, allow);
  });
}

void MeetingClientSession::setModerator(const std::string& text) {
  queue("setModerator", [text](MeetingClient& c) { c.setModerator(text); });
}

bool MeetingClientSession::setAppData(const std::string& text) {
  return queue("setAppData", [text](MeetingClient& c) { c.setAppData(text); });
}

void MeetingClientSession::setCallDropTimer(int32_t delay, int32_t attendee) {
  queue("setCallDropTimer", [delay, attendee](MeetingClient& c) {
    c.addConferenceTimer(
        std::make_shared<DropCallTimerAction>(static_cast<uint32_t>(delay), static_cast<uint32_t>(attendee)));
  });
}

void MeetingClientSession::setConferenceDropTimer(int32_t delay) {
  queue("setConferenceDropTimer", [delay](MeetingClient& c) {
    c.addConferenceTimer(std::make_shared<DropConferenceTimerAction>(static_cast<uint32_t>(delay)));
  });
}

void MeetingClientSession::deleteConferenceTimer(uint64_t timer) {
  queue("deleteConferenceTimer", [timer](MeetingClient& c) {
    // The 64-bit id carries two 32-bit numbers: the low half is passed first, the high half
    // second. 0x0000000500000007 gives the arguments 7 and 5.
    c.deleteConferenceTimer(static_cast<uint32_t>(timer), static_cast<uint32_t>(timer >> 32));
  });
}

void MeetingClientSession::setConferenceAttribute(const meeting::Attribute& attribute) {
  // Both strings are taken from the attribute now and copied into the job by the call below, so
  // the attribute need not outlive this call.
  conferenceAttributeSet(attribute.getName(), attribute.getValueString());
}

void MeetingClientSession::conferenceAttributeSet(const std::string& name, const std::string& value) {
  queue("conferenceAttributeSet", [name, value](MeetingClient& c) { c.conferenceAttributeSet(name, value); });
}

void MeetingClientSession::stopConference() {
  queue("stopConference", [](MeetingClient& c) { c.stopConference(); });
}

bool MeetingClientSession::toggleLock() {
  return queue("toggleLock", [](MeetingClient& c) { c.toggleLock(); });
}

bool MeetingClientSession::toggleRecording() {
  return queue("toggleRecording", [](MeetingClient& c) { c.toggleRecording(); });
}

void MeetingClientSession::createSubConferenceRooms(int32_t count) {
  queue("createSubConferenceRooms",
        [count](MeetingClient& c) { c.createSubConferenceRooms(static_cast<uint32_t>(count)); });
}

void MeetingClientSession::closeSubConferenceRooms() {
  queue("closeSubConferenceRooms", [](MeetingClient& c) { c.closeSubConferenceRooms(); });
}

void MeetingClientSession::dialout(const std::string& a, const std::string& b, const std::string& c,
                                   const std::string& d) {
  // Uses bound, so a dial-out requested before the client exists is sent if a client is there by
  // the time the job runs. The strings are copied into the job.
  bound([a, b, c, d](MeetingClient& client) { client.dialout(a, b, c, d); });
}

void MeetingClientSession::dropDialout(uint32_t dialoutId) {
  bound([dialoutId](MeetingClient& client) { client.dropDialout(dialoutId); });
}

// --- audio call and advanced call ---

void MeetingClientSession::startAudioCall() {
  // Capturing this is enough here because the job made by queue holds the session while the body
  // runs. The inner job may run later, so it captures the client instead and does not touch the
  // session.
  queue("startAudioCall", [this](MeetingClient& c) {
    // One more step on the worker: lets what is queued already run first.
    // A start that cannot be made is reported, so that whoever asked for it
    // stops waiting.
    boost::asio::post(*m_ioService, [client = c.shared_from_this()] {
      if (client->startAudioCall()) return;
      LOG_WRN("[MeetingClientSession] startAudioCall failed");
      if (auto* voip = client->getVoIPNotificationsDelegate()) voip->onAudioStartFailed();
    });
  });
}

void MeetingClientSession::stopAudioCall() {
  queue("stopAudioCall", [](MeetingClient& c) {
    // A failed stop is reported but does not end the body: the attendee's speaker state and audio
    // key are cleared in either case.
    if (!c.stopAudioCall()) {
      LOG_WRN("[MeetingClientSession] stopAudioCall failed");
      if (auto* voip = c.getVoIPNotificationsDelegate()) voip->onAudioStopFailed();
    }
    auto manager = c.getAttendeesManager();
    // The own attendee may be missing, for example when no manager exists or the id is not in the
    // list; then there is nothing to clear.
    auto own = manager ? manager->find(c.getSessionId()) : nullptr;
    if (own) {
      own->setActiveSpeakerState(0);  // also drops the speaker level
      own->setAudioKey(types::AudioKey{0});
    }
  });
}

void MeetingClientSession::toggleClientMute() {
  queue("toggleClientMute", [](MeetingClient& c) { c.toggleClientMute(); });
}

bool MeetingClientSession::toggleClientHold() {
  return queue("toggleClientHold", [](MeetingClient& c) { c.toggleClientHold(); });
}

void MeetingClientSession::sendDTMFCommand(const std::string& digits) {
  queue("sendDTMFCommand", [digits](MeetingClient& c) { c.sendDTMFCommand(digits); });
}

void MeetingClientSession::setWelcomePromtEnabled(bool enable) {
  queue("setWelcomePromtEnabled", [enable](MeetingClient& c) { c.setWelcomePromptEnabled(enable); });
}

void MeetingClientSession::saveBundle() {
  queue("saveBundle", [](MeetingClient& c) { c.saveBundle(); });
}

void MeetingClientSession::restoreBundle(const std::string& bundle) {
  queue("restoreBundle", [bundle](MeetingClient& c) { c.restoreBundle(bundle); });
}

void MeetingClientSession::hangupCall(types::CallId call) {
  queue("hangupCall", [call](MeetingClient& c) { c.hangupCall(call.value); });
}

void MeetingClientSession::hangupAllCalls() {
  // Having no client means having no calls, so this returns without a warning. Otherwise the
  // caller is held until the worker has hung up or the limit has passed.
  auto client = m_client.load();
  if (!client) return;
  postAndWait<void>(m_ioService, [client] { client->hangupAll(); }, m_waitLimit);
}

bool MeetingClientSession::retainCall(types::CallId call) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("retainCall");
    return false;
  }
  // The VoIP client's lines live on the worker: the caller waits there.
  return postAndWait<bool>(
             m_ioService,
             [client, call] {
               try {
                 // The exception is caught inside the job, so it does not pass out on the worker's
                 // side and the caller sees false, as for a refused retain.
                 return client->retainCall(call.value);
               } catch (const std::exception& e) {
                 LOG_WRN("retainCall: %s", e.what());
                 return false;
               }
             },
             m_waitLimit)
      .first;
}

std::vector<types::CallId> MeetingClientSession::retainedCalls() {
  auto client = m_client.load();
  if (!client) {
    notConfigured("retainedCalls");
    return {};
  }
  return postAndWait<std::vector<types::CallId>>(
             m_ioService,
             [client] {
               // The list is built on the worker, where the lines live, and handed back as a
               // whole; the caller gets ids and no reference into the client.
               std::vector<types::CallId> out;
               for (int32_t id : client->retainedCalls()) out.push_back(types::CallId{id});
               return out;
             },
             m_waitLimit)
      .first;
}

// --- attendees, chat and raw messages ---

std::shared_ptr<MeetingAttendee> MeetingClientSession::getAttendee(types::SessionId id) {
  // This and the queries after it run on the caller's thread, without a trip to the worker. The
  // result is a shared pointer, so the attendee stays valid for the caller even if it leaves the
  // meeting meanwhile.
  auto client = m_client.load();
  if (!client) {
    notConfigured("getAttendee");
    return nullptr;
  }
  auto manager = client->getAttendeesManager();
  return manager ? manager->find(id) : nullptr;
}

std::shared_ptr<MeetingAttendeeBase> MeetingClientSession::getAbstractAttendee(types::SessionId id) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getAbstractAttendee");
    return nullptr;
  }
  auto manager = client->getAttendeesManager();
  return manager ? manager->getAbstractAttendee(id) : nullptr;
}

types::SessionId MeetingClientSession::getActiveSpeakerAttendee() {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getActiveSpeakerAttendee");
    return types::SessionId{0};
  }
  auto manager = client->getAttendeesManager();
  // Id 0 stands for nobody, whether the client, the manager or an active speaker is missing.
  return manager ? manager->getActiveSpeaker() : types::SessionId{0};
}

std::vector<types::SessionId> MeetingClientSession::getActiveSpeakers(int32_t count) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getActiveSpeakers");
    return {};
  }
  auto manager = client->getAttendeesManager();
  return manager ? manager->getActiveSpeakers(count) : std::vector<types::SessionId>{};
}

uint32_t MeetingClientSession::getAttendeesCount(int32_t room) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getAttendeesCount");
    return 0;
  }
  auto manager = client->getAttendeesManager();
  return manager ? static_cast<uint32_t>(manager->getAttendeesCount(room)) : 0;
}

int32_t MeetingClientSession::getSpeakerLevel(types::SessionId id) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getSpeakerLevel");
    return 0;
  }
  auto manager = client->getAttendeesManager();
  auto attendee = manager ? manager->find(id) : nullptr;
  // A level of 0 can also mean that there is no client or that the id is unknown, so it does not
  // prove that the attendee is present and silent.
  return attendee ? static_cast<int32_t>(attendee->getSpeakerLevel()) : 0;
}

bool MeetingClientSession::isBroadcaster(types::SessionId id) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("isBroadcaster");
    return false;
  }
  auto manager = client->getAttendeesManager();
  auto attendee = manager ? manager->find(id) : nullptr;
  return attendee && attendee->isPlayer();
}

void MeetingClientSession::announceActiveSpeaker(bool enable, bool includeSelf) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("announceActiveSpeaker");
    return;
  }
  // Goes straight to the manager from the caller's thread, unlike the commands sent through queue,
  // so the setting is passed on before this returns.
  if (auto manager = client->getAttendeesManager()) manager->announceActiveSpeaker(enable, includeSelf);
}

void MeetingClientSession::queryAbstractAttendees(AttendeeVisitor visitor, const types::AttendeeQuery& query) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("queryAbstractAttendees");
    return;
  }
  // The visitor is given to the manager directly and not queued, so the manager's call is over
  // before this function returns.
  if (auto manager = client->getAttendeesManager()) manager->queryAbstractAttendees(query, visitor);
}

void MeetingClientSession::reactWithEmoji(types::ReactionType reaction) {
  queue("reactWithEmoji", [reaction](MeetingClient& c) {
    // The own session id is read when the job runs, so an id assigned while the request was
    // waiting is the one used.
    if (auto ac = c.getAttendeesController()) ac->attendeeSetEmoji(c.getSessionId(), reaction);
  });
}

bool MeetingClientSession::setSelfHold(bool hold, int32_t kind) {
  auto client = m_client.load();
  if (!client) return false;
  // Does what queue does but without its warning when there is no client. The controller takes a
  // flag, so kind 0 gives false, and both 1 and 2 give true.
  return dispatch([self = shared_from_this(), client, hold, kind] {
    if (auto ac = client->getAttendeesController()) ac->holdSelf(client->getSessionId(), hold, kind != 0);
  });
}

void MeetingClientSession::setAttendeeCustomName(types::SessionId attendee, const std::string& name,
                                                 const std::string& address, bool withAddress) {
  bound([attendee, name, address, withAddress](MeetingClient& c) {
    if (auto ac = c.getAttendeesController()) ac->setAttendeeCustomName(attendee, name, address, withAddress);
  });
}

uint32_t MeetingClientSession::sendPrivateMessage(types::SessionId recipient, const std::string& text) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("sendPrivateMessage");
    return 0;
  }
  // The id is drawn before the job is posted, so it can be returned at once and the message is
  // sent with that same id. 0 is returned only when there is no client; a nonzero id does not mean
  // that the message has gone out.
  uint32_t id = client->nextRequestId();
  dispatch([self = shared_from_this(), client, recipient, text, id] {
    if (auto chat = client->getChatController()) chat->sendPrivateMessage(recipient, text, id);
  });
  return id;
}

uint32_t MeetingClientSession::sendBroadcastMessage(int32_t roles, const std::string& text) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("sendBroadcastMessage");
    return 0;
  }
  // Same pattern as sendPrivateMessage: the id comes from the same counter, so the kinds of
  // message share one numbering.
  uint32_t id = client->nextRequestId();
  dispatch([self = shared_from_this(), client, roles, text, id] {
    if (auto chat = client->getChatController()) chat->sendBroadcastMessage(static_cast<uint32_t>(roles), text, id);
  });
  return id;
}

uint32_t MeetingClientSession::sendRoomMessage(uint32_t room, const std::string& text) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("sendRoomMessage");
    return 0;
  }
  uint32_t id = client->nextRequestId();
  dispatch([self = shared_from_this(), client, room, text, id] {
    // The room turns signed on the way to the controller, which allows negative selectors through
    // this unsigned parameter: 4294967294 arrives as -2.
    if (auto chat = client->getChatController()) chat->sendRoomMessage(static_cast<int32_t>(room), text, id);
  });
  return id;
}

void MeetingClientSession::sendRawRTMessage(const std::string& text) {
  queue("sendRawRTMessage", [text](MeetingClient& c) {
    if (auto raw = c.getRawRTMessagesController()) raw->sendMessage(text);
  });
}

// --- broadcasts, breakout rooms and softphone-call recording ---

void MeetingClientSession::startRecordingBroadcast(const std::string& url, bool flag, const std::string& second,
                                                   const std::string& third) {
  queue("startRecordingBroadcast", [url, flag, second, third](MeetingClient& c) {
    // The strings were copied into the job, so the caller may drop its own at once. Without the
    // controller the request ends here unreported, as in the other broadcast commands.
    if (auto rb = c.getRecordingBroadcastController()) rb->startRecording(url, flag, second, third);
  });
}

void MeetingClientSession::stopRecordingBroadcast() {
  queue("stopRecordingBroadcast", [](MeetingClient& c) {
    if (auto rb = c.getRecordingBroadcastController()) rb->stop();
  });
}

void MeetingClientSession::playRecordingBroadcast() {
  queue("playRecordingBroadcast", [](MeetingClient& c) {
    if (auto rb = c.getRecordingBroadcastController()) rb->playRecording();
  });
}

void MeetingClientSession::pauseRecordingBroadcast() {
  queue("pauseRecordingBroadcast", [](MeetingClient& c) {
    if (auto rb = c.getRecordingBroadcastController()) rb->pauseRecording();
  });
}

void MeetingClientSession::seekRecordingBroadcast(int32_t position) {
  queue("seekRecordingBroadcast", [position](MeetingClient& c) {
    if (auto rb = c.getRecordingBroadcastController()) rb->seekRecording(static_cast<uint32_t>(position));
  });
}

void MeetingClientSession::startPresentationBroadcast(const std::string& first, const std::string& second) {
  queue("startPresentationBroadcast", [first, second](MeetingClient& c) {
    if (auto pb = c.getPresentationBroadcastController()) pb->startPresentation(first, second);
  });
}

void MeetingClientSession::stopPresentationBroadcast() {
  queue("stopPresentationBroadcast", [](MeetingClient& c) {
    if (auto pb = c.getPresentationBroadcastController()) pb->stop();
  });
}

void MeetingClientSession::showPresentationPage(const std::string& page) {
  queue("showPresentationPage", [page](MeetingClient& c) {
    if (auto pb = c.getPresentationBroadcastController()) pb->showPresentationPage(page);
  });
}

void MeetingClientSession::updateSubConferenceRooms(const std::set<uint32_t>& rooms) {
  queue("updateSubConferenceRooms", [rooms](MeetingClient& c) { c.updateSubConferenceRooms(rooms); });
}

void MeetingClientSession::setSubConferenceRoomTimeout(uint32_t first, int32_t second, bool close) {
  queue("setSubConferenceRoomTimeout", [first, second, close](MeetingClient& c) {
    // The two numbers swap signedness on the way to the client: the first becomes signed, the
    // second unsigned. Values from 0 to 2147483647 pass unchanged.
    c.setSubConferenceRoomTimeout(static_cast<int32_t>(first), static_cast<uint32_t>(second), close);
  });
}

void MeetingClientSession::startSpcRecording(const std::string& first, const std::string& second,
                                             const std::string& third) {
  queue("startSpcRecording", [first, second, third](MeetingClient& c) {
    if (auto spc = c.getSPCRecordingController()) spc->startRecording(first, second, third);
  });
}

void MeetingClientSession::stopSpcRecording() {
  queue("stopSpcRecording", [](MeetingClient& c) {
    if (auto spc = c.getSPCRecordingController()) spc->stopRecording();
  });
}

void MeetingClientSession::toggleSpcRecording() {
  queue("toggleSpcRecording", [](MeetingClient& c) {
    if (auto spc = c.getSPCRecordingController()) spc->toggleRecording();
  });
}

int32_t MeetingClientSession::getBroadcastingState() {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getBroadcastingState");
    return 0;
  }
  auto rb = client->getRecordingBroadcastController();
  // The recording comes first and the presentation is asked only if the recording's state is 0:
  // states 1 and 2 give 1, states 0 and 2 give 2. The state is read once, so the value tested is
  // the value returned.
  if (int32_t state = rb ? rb->state() : 0; state != 0) return state;
  auto pb = client->getPresentationBroadcastController();
  return pb ? pb->state() : 0;
}

types::SessionId MeetingClientSession::getBroadcasterOwnerId() {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getBroadcasterOwnerId");
    return types::SessionId{0};
  }
  auto rb = client->getRecordingBroadcastController();
  // The same order as in getBroadcastingState, so that the owner belongs to the broadcast whose
  // state is shown there. An idle broadcast's owner is not returned; with both idle the result is
  // 0.
  if (rb && rb->state() != 0) return rb->owner();
  auto pb = client->getPresentationBroadcastController();
  if (pb && pb->state() != 0) return pb->owner();
  return types::SessionId{0};
}

int32_t MeetingClientSession::getRecordingBroadcastDuration() {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getRecordingBroadcastDuration");
    return 0;
  }
  auto rb = client->getRecordingBroadcastController();
  // 0 covers a missing controller too, so getBroadcastingState has to be asked to tell that from a
  // recording without a length.
  return rb ? rb->duration() : 0;
}

int32_t MeetingClientSession::getRecordingBroadcastProgress() {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getRecordingBroadcastProgress");
    return 0;
  }
  auto rb = client->getRecordingBroadcastController();
  return rb ? rb->progress() : 0;
}

std::string MeetingClientSession::getBroadcastResourceAudioUrl() {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getBroadcastResourceAudioUrl");
    return {};
  }
  auto rb = client->getRecordingBroadcastController();
  return rb ? rb->audioUrl() : std::string();
}

std::string MeetingClientSession::getBroadcastResourceGlintorUrl() {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getBroadcastResourceGlintorUrl");
    return {};
  }
  auto rb = client->getRecordingBroadcastController();
  return rb ? rb->glintorUrl() : std::string();
}

std::string MeetingClientSession::getPresentationUrl() {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getPresentationUrl");
    return {};
  }
  auto pb = client->getPresentationBroadcastController();
  return pb ? pb->url() : std::string();
}

std::string MeetingClientSession::getPresentationPageUrl() {
  auto client = m_client.load();
  if (!client) {
    notConfigured("getPresentationPageUrl");
    return {};
  }
  auto pb = client->getPresentationBroadcastController();
  return pb ? pb->pageUrl() : std::string();
}

bool MeetingClientSession::isSpcRecordingActive(types::SessionId party) {
  auto client = m_client.load();
  if (!client) {
    notConfigured("isSpcRecordingActive");
    return false;
  }
  auto spc = client->getSPCRecordingController();
  return spc && spc->isRecordingActive(party);
}

// --- conference queries ---

namespace {

// The client for a query that warns without one.
std::shared_ptr<MeetingClient> checked(const std::atomic<std::shared_ptr<MeetingClient>>& holder,
                                       const char* name) {
  // The loaded pointer is returned, and callers must use it instead of loading the holder again: a
  // second load could find it empty after the check has passed.
  auto client = holder.load();
  if (!client) LOG_WRN("%s: meeting client is not configured", name);
  return client;
}

// Refines role 1 by its tags; other roles pass through with their tags ignored. Role 1 with the
// CoHost tag gives 129, with Panelist 130, and with both 129, because CoHost is tested first. Role
// 2 with CoHost stays 2.
int32_t effectiveRole(const MeetingAttendee& a) {
  int32_t role = static_cast<int32_t>(a.getRole());
  if (role == 1) {
    uint32_t tags = a.getTags().bits;
    if (tags & types::CallTags::CoHost) return 129;
    if (tags & types::CallTags::Panelist) return 130;
  }
  return role;
}

}  // namespace

std::string MeetingClientSession::getMeetingId() {
  auto c = checked(m_client, "getMeetingId");
  return c ? c->getMeetingId() : std::string();
}

int32_t MeetingClientSession::getConferenceId() {
  auto c = checked(m_client, "getConferenceId");
  return c ? static_cast<int32_t>(c->getConferenceId()) : 0;
}

uint64_t MeetingClientSession::getConferenceNumber() {
  auto c = checked(m_client, "getConferenceNumber");
  return c ? c->getConferenceNumber() : 0;
}

std::string MeetingClientSession::getGUID() {
  auto c = checked(m_client, "getGUID");
  return c ? c->getGUID() : std::string();
}

std::string MeetingClientSession::getCallingName() {
  auto c = checked(m_client, "getCallingName");
  return c ? c->getCallingName() : std::string();
}

int32_t MeetingClientSession::getCreationDateTime() {
  auto c = checked(m_client, "getCreationDateTime");
  return c ? static_cast<int32_t>(c->getCreationDateTime()) : 0;
}

GroupState MeetingClientSession::getGroupState(types::CallRole group) {
  auto c = checked(m_client, "getGroupState");
  return c ? c->getGroupState(static_cast<int32_t>(group)) : GroupState{};
}

bool MeetingClientSession::hasMedia() {
  auto c = checked(m_client, "hasMedia");
  // A single media bit is enough. Flags of 2, the sharing bit in onOwnMediaFlagsChanged, give true
  // here and false in isVoIPCallActive, which looks at the audio bit alone.
  return c && c->getOwnMediaFlags() != 0;
}

bool MeetingClientSession::isVoIPCallActive() {
  auto c = checked(m_client, "isVoIPCallActive");
  return c && (c->getOwnMediaFlags() & 1) != 0;
}

bool MeetingClientSession::isClientMuted() {
  auto c = checked(m_client, "isClientMuted");
  return c && c->isClientMuted();
}

bool MeetingClientSession::isVoIPCallMuted() {
  auto c = checked(m_client, "isVoIPCallMuted");
  // Reads the same state as isClientMuted; the two differ only in the name that is logged when
  // there is no client.
  return c && c->isClientMuted();
}

bool MeetingClientSession::isClientHeld() {
  auto c = m_client.load();
  // From here on most queries return their fallback without a warning, so they can be polled
  // before a client exists without filling the log.
  return c && c->isClientHeld();
}

types::SessionId MeetingClientSession::getSessionId() {
  auto c = m_client.load();
  return c ? c->getSessionId() : types::SessionId{0};
}

bool MeetingClientSession::hasOwnSessionId() { return getSessionId().value != 0; }

int32_t MeetingClientSession::getMedia() {
  auto c = m_client.load();
  // The flags are returned as they are: 5 means the audio bit 1 and the video bit 4 together.
  return c ? static_cast<int32_t>(c->getOwnMediaFlags()) : 0;
}

int32_t MeetingClientSession::getExtendedRole() {
  auto c = m_client.load();
  auto own = c ? c->getOwnAttendee() : nullptr;
  // 0 means that the own attendee is not known yet. There is no moderator fallback as in getRole,
  // so a moderator can be 1 there and 0 here for a while.
  return own ? effectiveRole(*own) : 0;
}

int32_t MeetingClientSession::getRole() {
  auto c = m_client.load();
  if (!c) return 0;
  // The attendee's role decides as soon as there is one. Before that the client's moderator mark
  // stands in, so a moderator is given role 1 from the start.
  if (auto own = c->getOwnAttendee()) return static_cast<int32_t>(own->getRole());
  return c->isModerator() ? 1 : 0;
}

int32_t MeetingClientSession::getConferenceAttribute(uint32_t id) {
  auto c = m_client.load();
  // -1 is the answer without a client, which keeps it apart from an attribute whose value is 0.
  return c ? c->getConferenceAttributeValue(static_cast<int32_t>(id)) : -1;
}

bool MeetingClientSession::isLocked() {
  auto c = m_client.load();
  return c && c->isConferenceLocked();
}

bool MeetingClientSession::isRecording() {
  auto c = m_client.load();
  return c && c->isConferenceRecording();
}

bool MeetingClientSession::isRecordingActive() {
  auto c = m_client.load();
  if (!c) return false;
  if (auto manager = c->getAttendeesManager()) {
    // An attendee of player kind 1 with some media running counts as a recording, even if the
    // conference's own recording mark is not set. One with no media is passed over, and the mark
    // then decides.
    for (const MeetingAttendee& a : manager->getAttendees(-2))
      if (a.getPlayerKind() == 1 && a.getMediaFlags() != 0) return true;
  }
  return c->isConferenceRecording();
}

bool MeetingClientSession::isQAMode() {
  auto c = m_client.load();
  return c && c->getConferenceDescriptorFlag();
}

bool MeetingClientSession::isOnHold() {
  auto c = m_client.load();
  auto own = c ? c->getOwnAttendee() : nullptr;
  // This is the hold that the own attendee is under through its group; isClientHeld asks the
  // client for its own hold state, so the two can differ.
  return own && own->isHeldByGroup();
}

bool MeetingClientSession::isSessionStarted() {
  auto c = m_client.load();
  // Both conditions are needed: the client can mark a call active while its id is 0, as happens on
  // call state 4 without a VoIP client, and such a session does not count as started.
  return c && c->isCallActive() && c->getSessionId().value != 0;
}

}  // namespace tb
