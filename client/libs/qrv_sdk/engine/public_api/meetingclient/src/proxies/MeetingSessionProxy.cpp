/*
 * Fronts one meeting session for SDK callers: a session call takes the session from lockSession(),
 * forwards to it if it is still there, and otherwise does nothing or returns a neutral value such
 * as false, 0 or an empty string. Calls that change the meeting first write an info line, with
 * passwords and moderator text masked. Feature objects are built on first request, kept in
 * m_features under m_lock and handed out as raw pointers. startCall() and close() share
 * m_callStarted, so a second start closes the earlier call first unless the session retains calls.
 * close() also tells the features that the session is ending.
 */
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

#include <sstream>

#include "common/Logger.h"
#include "meetingclient/src/APIAdapter.h"
#include "meetingclient/src/ActiveSpeakerManagerImpl.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/MeetingClientProxy.h"
#include "meetingclient/src/headers/MeetingClient/proxies/MeetingAttendeeFeatureImpl.h"
#include "meetingclient/src/headers/MeetingClient/proxies/MeetingBroadcastFeatureImpl.h"
#include "meetingclient/src/headers/MeetingClient/proxies/MeetingCallFeaturesImpl.h"
#include "meetingclient/src/headers/MeetingClient/proxies/MeetingScreenSharingFeatureImpl.h"
#include "meetingclient/src/headers/MeetingClient/proxies/MeetingVideoFeatureImpl.h"
#include "meetingclient/src/headers/MeetingClient/proxies/MeetingVoIPFeatureImpl.h"

namespace tb::meeting {

namespace {

constexpr const char* kSessionTag = "[SDK][API][Session]";
// What a password, PIN or key argument is logged as.
constexpr const char* kMasked = "***";

// Ends the recursion of the template below once no arguments are left. It has to be declared
// before that template: the only argument is then a std stream, so argument-dependent lookup would
// search std and not this namespace.
void appendArgs(std::ostringstream&) {}
// Writes the first argument and a blank, then calls itself with the rest. For qaRequest with
// attendee 7 and true, the finished line is "[SDK][API][Session] qaRequest 7 1 ", trailing blank
// included.
template <class First, class... Rest>
void appendArgs(std::ostringstream& out, const First& first, const Rest&... rest) {
  // The branch is picked at compile time and the others are discarded, so first.value is compiled
  // for SessionId alone. Enums go through int64_t because a scoped enum has no stream output of
  // its own. Any other argument type needs an operator<<, or a new branch here.
  if constexpr (std::is_same_v<First, bool>)
    out << (first ? 1 : 0);
  else if constexpr (std::is_enum_v<First>)
    out << static_cast<int64_t>(first);
  else if constexpr (std::is_same_v<First, types::SessionId>)
    out << first.value;
  else
    out << first;
  out << ' ';
  appendArgs(out, rest...);
}

// The info line of a forwarded call: tag, name and each argument, each
// followed by one blank.
template <class... Args>
void logCall(const char* name, const Args&... args) {
  // The text is assembled in full before LOG_INF is reached, so arguments that must not be logged
  // have to be masked by the caller.
  std::ostringstream line;
  line << kSessionTag << ' ' << name << ' ';
  appendArgs(line, args...);
  // The line is passed as data to "%s", so a percent sign inside an argument is printed and not
  // read as a format directive.
  LOG_INF("%s", line.str().c_str());
}

}  // namespace

template <class Interface>
MeetingSession* MeetingFeatureImpl<Interface>::session() {
  return m_session;
}

// Goes from the session proxy to its client and on to the client's configuration. The result is
// null when the proxy has no client, so callers must check it; it is a raw pointer and gives them
// no ownership. m_session itself is dereferenced unchecked and must not be null.
template <class Interface>
MeetingConfiguration* MeetingFeatureImpl<Interface>::configuration() {
  return m_session->client() ? m_session->client()->configuration().get() : nullptr;
}

// The members above are defined in a source file, so other translation units can link to them only
// for the interfaces instantiated here. A feature built on a further interface needs its own line
// in this list.
template class MeetingFeatureImpl<MeetingVoIPFeature>;
template class MeetingFeatureImpl<MeetingScreenSharingFeature>;
template class MeetingFeatureImpl<MeetingVideoFeature>;
template class MeetingFeatureImpl<MeetingChatFeature>;
template class MeetingFeatureImpl<MeetingAttendeeFeature>;
template class MeetingFeatureImpl<MeetingBroadcastFeature>;
template class MeetingFeatureImpl<RawRTMessagesFeature>;
template class MeetingFeatureImpl<DialoutFeature>;
template class MeetingFeatureImpl<SoftphoneRecordingFeature>;
template class MeetingFeatureImpl<SubConferenceFeature>;
template class MeetingFeatureImpl<MeetingAdvancedCallFeature>;

// The session arrives as a weak reference, so this proxy does not keep it alive. That is why the
// methods below fetch it anew and test it on every call.
MeetingSessionProxy::MeetingSessionProxy(MeetingClientProxy* client, std::weak_ptr<MeetingClientSession> session)
    : m_client(client), m_session(std::move(session)) {}

// Closing here lets the features receive onSessionClosed() while m_features and the objects in it
// still exist.
MeetingSessionProxy::~MeetingSessionProxy() { close(); }

// Maps a kind number to its implementation, with the proxy as owner and, for some kinds, a log
// tag. The numbers are a contract with the typed getters below: they cast without a check, so
// renumbering a case means changing its getter too. A number outside 0 to 10 gives an empty
// pointer.
std::shared_ptr<MeetingFeature> MeetingSessionProxy::createFeature(MeetingFeatureKind kind,
                                                                   MeetingSessionProxy* proxy) {
  switch (kind) {
    case 0: return std::make_shared<MeetingVoIPFeatureImpl>(proxy, "[SDK][API][VoIP]");
    case 1: return std::make_shared<MeetingScreenSharingFeatureImpl>(proxy, "[SDK][API][ScreenSharing]");
    case 2: return std::make_shared<MeetingVideoFeatureImpl>(proxy, "[SDK][API][Video]");
    case 3: return std::make_shared<MeetingChatFeatureImpl>(proxy, "[SDK][API][Chat]");
    case 4: return std::make_shared<MeetingAttendeeFeatureImpl>(proxy, "[SDK][API][Attendee]");
    case 5: return std::make_shared<MeetingBroadcastFeatureImpl>(proxy);
    case 6: return std::make_shared<RawRTMessagesFeatureImpl>(proxy);
    case 7: return std::make_shared<DialoutFeatureImpl>(proxy);
    case 8: return std::make_shared<SoftphoneRecordingFeatureImpl>(proxy, "[SDK][API][SPRec]");
    case 9: return std::make_shared<SubConferenceFeatureImpl>(proxy, "[SDK][API][Rooms]");
    case 10: return std::make_shared<MeetingAdvancedCallFeatureImpl>(proxy);
    default: return {};
  }
}

// Returns the one object for a kind, building it on first use. The lock covers both the lookup and
// the insertion, so two threads asking for the same kind get the same object. The map keeps
// ownership, and callers must not delete the result.
MeetingFeature* MeetingSessionProxy::feature(MeetingFeatureKind kind) {
  std::lock_guard guard(m_lock);
  auto it = m_features.find(kind);
  if (it != m_features.end()) return it->second.get();
  // Constructors run while m_lock is held. An unknown kind, say 11, yields an empty pointer that
  // is not stored, so the caller gets null and the map stays unchanged.
  auto made = createFeature(kind, this);
  if (!made) return nullptr;
  return m_features.emplace(kind, std::move(made)).first->second.get();
}

// The session proxy's slots ask for the kinds in their own order.
MeetingVoIPFeature* MeetingSessionProxy::voipFeature() { return static_cast<MeetingVoIPFeature*>(feature(0)); }
// static_cast does no runtime check: kind 1 is right only because createFeature() builds a screen
// sharing feature for it. A null from feature() stays null through the cast. The same holds for
// the getters that follow.
MeetingScreenSharingFeature* MeetingSessionProxy::screenSharingFeature() {
  return static_cast<MeetingScreenSharingFeature*>(feature(1));
}
MeetingBroadcastFeature* MeetingSessionProxy::broadcastFeature() {
  return static_cast<MeetingBroadcastFeature*>(feature(5));
}
MeetingVideoFeature* MeetingSessionProxy::videoFeature() { return static_cast<MeetingVideoFeature*>(feature(2)); }
MeetingChatFeature* MeetingSessionProxy::chatFeature() { return static_cast<MeetingChatFeature*>(feature(3)); }
MeetingAttendeeFeature* MeetingSessionProxy::attendeeFeature() {
  return static_cast<MeetingAttendeeFeature*>(feature(4));
}
RawRTMessagesFeature* MeetingSessionProxy::rawRTMessagesFeature() {
  return static_cast<RawRTMessagesFeature*>(feature(6));
}
DialoutFeature* MeetingSessionProxy::dialoutFeature() { return static_cast<DialoutFeature*>(feature(7)); }
SoftphoneRecordingFeature* MeetingSessionProxy::softphoneRecordingFeature() {
  return static_cast<SoftphoneRecordingFeature*>(feature(8));
}
SubConferenceFeature* MeetingSessionProxy::subConferenceFeature() {
  return static_cast<SubConferenceFeature*>(feature(9));
}
MeetingAdvancedCallFeature* MeetingSessionProxy::advancedCallFeature() {
  return static_cast<MeetingAdvancedCallFeature*>(feature(10));
}

// Reduces startCall() to a yes or no: a default-constructed CallId stands for "no call", which is
// also what startCall() returns when there is no session.
bool MeetingSessionProxy::start(const MeetingSessionParameters& parameters) {
  return startCall(parameters) != types::CallId{};
}

// Starts a call and returns its id, or a default CallId on failure. An earlier call started
// through this proxy is closed first, unless the session has retained calls.
types::CallId MeetingSessionProxy::startCall(const MeetingSessionParameters& parameters) {
  logCall("startCall", parameters);  // the parameters mask key and PIN themselves
  if (m_callStarted) {
    // If the session is already gone, the close is skipped and the lookup after this block ends
    // the method with an empty id.
    auto session = lockSession();
    // A session that retains calls keeps them: the new call joins them.
    if (session && session->retainedCalls().empty() && !close()) {
      LOG_WRN("Cannot close previous session instance");
      return {};
    }
  }
  // Looked up again outside the block, since the first lookup is made only when a call was started
  // before.
  auto session = lockSession();
  if (!session) return {};
  auto call = session->startMeetingSession(parameters);
  // Set whatever id came back, so a later startCall() goes through the closing step even if this
  // start yielded no call.
  m_callStarted = true;
  return call;
}

// The log shows an empty text for an empty password and the mask otherwise, so it still tells
// whether one was given. True means the password was handed to the session, not that it was
// accepted.
bool MeetingSessionProxy::providePassword(const std::string& password) {
  logCall("providePassword", password.empty() ? std::string() : std::string(kMasked));
  auto session = lockSession();
  if (!session) return false;
  session->providePassword(password);
  return true;
}

// Notifies the features, then stops the session. Returns false when no session is left; the
// features have been notified even then, and m_callStarted keeps its value. The feature objects
// stay in the map, so pointers already handed out remain valid for the next call.
bool MeetingSessionProxy::close() {
  logCall("close");
  // Held to the end of the method, so another thread asking for a feature waits until the hooks
  // have run and the session is stopped.
  std::lock_guard guard(m_lock);
  for (auto& [kind, feature] : m_features)
    if (auto* hooks = dynamic_cast<MeetingFeaturePrivate*>(feature.get())) hooks->onSessionClosed();
  auto session = lockSession();
  if (!session) return false;
  session->stopMeetingSession();
  m_callStarted = false;
  return true;
}

bool MeetingSessionProxy::isSessionStarted() {
  auto session = lockSession();
  return session ? session->isSessionStarted() : false;
}

bool MeetingSessionProxy::stopConference() {
  logCall("stopConference");
  auto session = lockSession();
  if (!session) return false;
  session->stopConference();
  return true;
}

void MeetingSessionProxy::toggleRecording() {
  logCall("toggleRecording");
  if (auto session = lockSession()) session->toggleRecording();
}

bool MeetingSessionProxy::isRecording() {
  auto session = lockSession();
  return session ? session->isRecording() : false;
}

void MeetingSessionProxy::toggleLock() {
  logCall("toggleLock");
  if (auto session = lockSession()) session->toggleLock();
}

bool MeetingSessionProxy::isRecordingActive() {
  auto session = lockSession();
  return session ? session->isRecordingActive() : false;
}

// A result of 0 can mean an empty count or a missing session; isSessionStarted() or a similar
// query is needed to tell more.
int32_t MeetingSessionProxy::getAttendeesCount(int32_t selector) {
  auto session = lockSession();
  return session ? static_cast<int32_t>(session->getAttendeesCount(selector)) : 0;
}

bool MeetingSessionProxy::isLocked() {
  auto session = lockSession();
  return session ? session->isLocked() : false;
}

void MeetingSessionProxy::muteGroup(types::MutePolicy policy, types::CallRole group) {
  logCall("muteGroup", policy, group);
  if (auto session = lockSession()) session->muteGroup(policy, group);
}

void MeetingSessionProxy::holdGroup(bool hold, types::CallRole group) {
  logCall("holdGroup", hold, group);
  if (auto session = lockSession()) session->holdGroup(hold, group);
}

GroupState MeetingSessionProxy::getGroupState(types::CallRole group) {
  logCall("getGroupState", group);
  auto session = lockSession();
  return session ? session->getGroupState(group) : GroupState{};
}

void MeetingSessionProxy::setQAMode(bool enabled) {
  logCall("setQAMode", enabled);
  if (auto session = lockSession()) session->qaMode(enabled);
}

bool MeetingSessionProxy::isQAMode() {
  auto session = lockSession();
  return session ? session->isQAMode() : false;
}

void MeetingSessionProxy::qaTalkNext() {
  logCall("qaTalkNext");
  if (auto session = lockSession()) session->qaTalkNext();
}

void MeetingSessionProxy::qaClearQueue() {
  logCall("qaClearQueue");
  if (auto session = lockSession()) session->qaClearQueue();
}

void MeetingSessionProxy::qaRequest(types::SessionId attendee, bool request) {
  logCall("qaRequest", attendee, request);
  if (auto session = lockSession()) session->qaRequest(attendee, request);
}

void MeetingSessionProxy::qaAllowTalk(types::SessionId attendee, bool allow) {
  logCall("qaAllowTalk", attendee, allow);
  if (auto session = lockSession()) session->qaAllowTalk(attendee, allow);
}

// Masked even when the text is empty, unlike providePassword(), so the log does not reveal whether
// anything was passed.
void MeetingSessionProxy::setModerator(const std::string& moderator) {
  // The text may carry the host's PIN.
  logCall("setModerator", std::string(kMasked));
  if (auto session = lockSession()) session->setModerator(moderator);
}

std::string MeetingSessionProxy::getMeetingId() {
  auto session = lockSession();
  return session ? session->getMeetingId() : std::string();
}

int32_t MeetingSessionProxy::getConferenceId() {
  auto session = lockSession();
  return session ? session->getConferenceId() : 0;
}

uint64_t MeetingSessionProxy::getConferenceNumber() {
  auto session = lockSession();
  return session ? session->getConferenceNumber() : 0;
}

types::SessionId MeetingSessionProxy::getSessionId() {
  auto session = lockSession();
  return session ? session->getSessionId() : types::SessionId{};
}

std::string MeetingSessionProxy::getGUID() {
  auto session = lockSession();
  return session ? session->getGUID() : std::string();
}

int32_t MeetingSessionProxy::getRole() {
  auto session = lockSession();
  return session ? session->getRole() : 0;
}

int32_t MeetingSessionProxy::getExtendedRole() {
  auto session = lockSession();
  return session ? session->getExtendedRole() : 0;
}

int32_t MeetingSessionProxy::getMedia() {
  auto session = lockSession();
  return session ? session->getMedia() : 0;
}

bool MeetingSessionProxy::hasMedia() {
  auto session = lockSession();
  return session ? session->hasMedia() : false;
}

std::string MeetingSessionProxy::getCallingName() {
  auto session = lockSession();
  return session ? session->getCallingName() : std::string();
}

bool MeetingSessionProxy::isOnHold() {
  auto session = lockSession();
  return session ? session->isOnHold() : false;
}

void MeetingSessionProxy::setConferenceAttribute(const Attribute& attribute) {
  logCall("setConferenceAttribute", attribute);
  if (auto session = lockSession()) session->setConferenceAttribute(attribute);
}

// The session supplies just the value, and the identifier asked for is put back beside it. Without
// a session both parts are 0, so the returned identifier does not echo the argument in that case.
Attribute MeetingSessionProxy::getConferenceAttribute(int32_t identifier) {
  auto session = lockSession();
  if (!session) return Attribute(0, 0);
  return Attribute(identifier, session->getConferenceAttribute(static_cast<uint32_t>(identifier)));
}

int32_t MeetingSessionProxy::getCreationDateTime() {
  auto session = lockSession();
  return session ? session->getCreationDateTime() : 0;
}

// The session takes signed numbers, so both arguments are converted; values up to 2147483647 pass
// unchanged.
void MeetingSessionProxy::setCallDropTimer(uint32_t delay, uint32_t attendee) {
  logCall("setCallDropTimer", delay, attendee);
  if (auto session = lockSession())
    session->setCallDropTimer(static_cast<int32_t>(delay), static_cast<int32_t>(attendee));
}

void MeetingSessionProxy::setConferenceDropTimer(uint32_t delay) {
  logCall("setConferenceDropTimer", delay);
  if (auto session = lockSession()) session->setConferenceDropTimer(static_cast<int32_t>(delay));
}

void MeetingSessionProxy::deleteTimer(uint64_t timer) {
  logCall("deleteTimer", timer);
  if (auto session = lockSession()) session->deleteConferenceTimer(timer);
}

void MeetingSessionProxy::setLobbyMode(types::LobbyMode mode) {
  logCall("setLobbyMode", mode);
  if (auto session = lockSession()) session->lobbyMode(mode);
}

void MeetingSessionProxy::setAppData(const std::string& data) {
  logCall("setAppData", data);
  if (auto session = lockSession()) session->setAppData(data);
}

// Built on the first call and shared by later ones. That first call also creates the attendee
// feature if nobody has asked for it yet. The adapter gets a raw pointer to that feature, which
// m_features owns, so this proxy must outlive any use of it.
std::shared_ptr<ActiveSpeakerManager> MeetingSessionProxy::activeSpeakerManager() {
  if (!m_activeSpeakerManager)
    m_activeSpeakerManager =
        std::make_shared<ActiveSpeakerManagerImpl>(std::make_shared<APIAdapter>(attendeeFeature()));
  return m_activeSpeakerManager;
}

}  // namespace tb::meeting
