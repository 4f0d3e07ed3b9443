#include "meetingclient/src/proxies/MeetingAttendeeImpl.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <map>
#include <mutex>
#include <shared_mutex>

#include "common/Logger.h"
#include "meetingclient/src/MeetingClientSession.h"

namespace tb::meeting {

template <class Kind>
MeetingAttendeeProxy<Kind>::MeetingAttendeeProxy(std::shared_ptr<Held> attendee,
                                                 std::weak_ptr<MeetingClientSession> session)
    : m_attendee(std::move(attendee)), m_session(std::move(session)) {}

template <class Kind>
MeetingAttendeeProxy<Kind>::~MeetingAttendeeProxy() {
  m_session.reset();
  m_attendee.reset();
}

// Read-only answers: the attendee's own, or the neutral value without one.
#define QRV_PROXY_READ(Type, name, neutral)                   \
  template <class Kind>                                       \
  Type MeetingAttendeeProxy<Kind>::name() const {             \
    return m_attendee ? Type(m_attendee->name()) : (neutral); \
  }

QRV_PROXY_READ(bool, hasOriginalName, false)
QRV_PROXY_READ(bool, isSelf, false)
QRV_PROXY_READ(types::SessionId, getSessionId, types::SessionId{0})
QRV_PROXY_READ(types::AudioKey, getAudioKey, types::AudioKey{0})
QRV_PROXY_READ(std::string, getDisplayName, std::string())
QRV_PROXY_READ(std::string, getName, std::string())
QRV_PROXY_READ(std::string, getCallingNumber, std::string())
QRV_PROXY_READ(std::string, getIdentityText, std::string())
QRV_PROXY_READ(uint32_t, getMediaFlags, 0u)
QRV_PROXY_READ(types::CallRole, getRole, types::CallRole{})
QRV_PROXY_READ(types::CallRole, getEffectiveRole, types::CallRole{})
QRV_PROXY_READ(types::CallTags, getTags, types::CallTags{})
QRV_PROXY_READ(int32_t, getConnectionKind, 0)
QRV_PROXY_READ(int32_t, getJoinNumber, 0)
QRV_PROXY_READ(bool, getReservedFlag, false)
QRV_PROXY_READ(bool, isVideoProposed, false)
QRV_PROXY_READ(bool, isMuted, false)
QRV_PROXY_READ(bool, isAudioMuted, false)
QRV_PROXY_READ(bool, hasStrictMute, false)
QRV_PROXY_READ(types::MutePolicy, getSelfMutePolicy, types::MutePolicy::None)
QRV_PROXY_READ(types::MutePolicy, getMutePolicy, types::MutePolicy::None)
QRV_PROXY_READ(types::MutePolicy, getQAMutePolicy, types::MutePolicy::None)
QRV_PROXY_READ(bool, isHeldByGroup, false)
QRV_PROXY_READ(bool, isHeldBySelf, false)
QRV_PROXY_READ(bool, isHeldByModerator, false)
QRV_PROXY_READ(int32_t, getSubconferenceRoom, 0)
QRV_PROXY_READ(bool, hasQARequest, false)
QRV_PROXY_READ(bool, hasQATalk, false)
QRV_PROXY_READ(std::string, getPrimaryIdentifier, std::string())
QRV_PROXY_READ(std::string, getSecondaryIdentifier, std::string())
QRV_PROXY_READ(uint32_t, getSpeakerLevel, 0u)
QRV_PROXY_READ(bool, isSpeakerQuiet, false)
QRV_PROXY_READ(bool, isSpeakerActive, false)
QRV_PROXY_READ(bool, isSpeaking, false)
QRV_PROXY_READ(int32_t, getSpeakerState, 0)
QRV_PROXY_READ(boost::posix_time::ptime, getSpeakingSince, boost::posix_time::ptime())
QRV_PROXY_READ(bool, hasAudio, false)
QRV_PROXY_READ(bool, hasScreenSharing, false)
QRV_PROXY_READ(bool, hasVideo, false)
QRV_PROXY_READ(bool, isScreenSharingPresenter, false)
QRV_PROXY_READ(bool, isVideoPresenter, false)
QRV_PROXY_READ(bool, belongsToBundle, false)
QRV_PROXY_READ(uint64_t, getUserId, 0u)
QRV_PROXY_READ(bool, isPlayer, false)
QRV_PROXY_READ(int32_t, getPlayerKind, 0)
QRV_PROXY_READ(bool, isModeratorConsole, false)
QRV_PROXY_READ(types::ReactionType, getReaction, types::ReactionType::None)
QRV_PROXY_READ(bool, hasReaction, false)
QRV_PROXY_READ(uint32_t, getConnectionCount, 0u)

#undef QRV_PROXY_READ

template <class Kind>
bool MeetingAttendeeProxy<Kind>::isAlive() const {
  return m_attendee && m_attendee->isAlive();
}

template <class Kind>
bool MeetingAttendeeProxy<Kind>::isInSubconferenceRoom(int32_t room) const {
  return m_attendee && m_attendee->isInSubconferenceRoom(room);
}

template <class Kind>
bool MeetingAttendeeProxy<Kind>::hasSessionId(types::SessionId id) const {
  return m_attendee && m_attendee->hasSessionId(id);
}

template <class Kind>
bool MeetingAttendeeProxy<Kind>::checkAlive(const char* operation) const {
  if (isAlive()) return true;
  LOG_WRN("function  %s cannot be handled as attendee %u is not alive", operation, getSessionId().value);
  return false;
}

template <class Kind>
bool MeetingAttendeeProxy<Kind>::isInLobby() const {
  return checkAlive("isInLobby") && m_attendee->isInLobby();
}

// Always posted, also from the worker itself: the operation runs after the
// task that asked for it. The task keeps the proxy (and so the attendee).
template <class Kind>
template <class Op>
void MeetingAttendeeProxy<Kind>::queued(const char* operation, Op op) {
  if (!checkAlive(operation)) return;
  auto session = m_session.lock();
  if (!session || !session->ioService()) return;
  boost::asio::post(*session->ioService(),
                    [self = this->shared_from_this(), op = std::move(op)] { op(*self->m_attendee); });
}

template <class Kind>
template <class Op>
void MeetingAttendeeProxy<Kind>::dispatched(const char* operation, Op op) {
  if (!checkAlive(operation)) return;
  auto session = m_session.lock();
  if (!session || !session->ioService()) return;
  boost::asio::dispatch(*session->ioService(),
                        [self = this->shared_from_this(), op = std::move(op)] { op(*self->m_attendee); });
}

template <class Kind>
void MeetingAttendeeProxy<Kind>::drop() {
  queued("drop", [](Held& a) { a.drop(); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::mute() {
  queued("mute", [](Held& a) { a.mute(); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::unmute() {
  queued("unmute", [](Held& a) { a.unmute(); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::muteWithPrompt(bool prompt) {
  queued("muteWithPrompt", [prompt](Held& a) { a.muteWithPrompt(prompt); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::unmuteWithPrompt(bool prompt) {
  queued("unmuteWithPrompt", [prompt](Held& a) { a.unmuteWithPrompt(prompt); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::hold() {
  queued("hold", [](Held& a) { a.hold(); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::unhold() {
  queued("unhold", [](Held& a) { a.unhold(); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::holdWithPrompt(bool prompt) {
  queued("holdWithPrompt", [prompt](Held& a) { a.holdWithPrompt(prompt); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::unholdWithPrompt(bool prompt) {
  queued("unholdWithPrompt", [prompt](Held& a) { a.unholdWithPrompt(prompt); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::promoteAsPresenter() {
  queued("promoteAsPresenter", [](Held& a) { a.promoteAsPresenter(); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::promoteAsDirector() {
  queued("promoteAsDirector", [](Held& a) { a.promoteAsDirector(); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::setCustomName(const std::string& name) {
  queued("setCustomName", [name](Held& a) { a.setCustomName(name); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::setCallingNumber(const std::string& number) {
  queued("setCallingNumber", [number](Held& a) { a.setCallingNumber(number); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::qaRequest(bool on) {
  queued("qaRequest", [on](Held& a) { a.qaRequest(on); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::qaAllowTalk(bool on) {
  queued("qaAllowTalk", [on](Held& a) { a.qaAllowTalk(on); });
}

template <class Kind>
void MeetingAttendeeProxy<Kind>::reactWithEmoji(types::ReactionType reaction) {
  if (checkAlive("reactWithEmoji")) m_attendee->reactWithEmoji(reaction);
}

template <class Kind>
void MeetingAttendeeProxy<Kind>::requestRole(types::CallRole role) {
  dispatched("requestRole", [role](Held& a) { a.requestRole(role); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::enterSubconference(int32_t room) {
  dispatched("enterSubconference", [room](Held& a) { a.enterSubconference(room); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::leaveSubconference() {
  dispatched("leaveSubconference", [](Held& a) { a.leaveSubconference(); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::lobbyAdmit() {
  dispatched("lobbyAdmit", [](Held& a) { a.lobbyAdmit(); });
}
template <class Kind>
void MeetingAttendeeProxy<Kind>::lobbyReject() {
  dispatched("lobbyReject", [](Held& a) { a.lobbyReject(); });
}

template <class Kind>
void MeetingAttendeeProxy<Kind>::setActiveSpeakerState(int32_t state) {
  if (checkAlive("setActiveSpeakerState")) m_attendee->setActiveSpeakerState(state);
}

template class MeetingAttendeeProxy<Bridge>;
template class MeetingAttendeeProxy<Bundle>;

namespace {

template <class Kind>
struct ProxyCache {
  std::map<uint32_t, std::shared_ptr<MeetingAttendeeProxy<Kind>>> proxies;
  std::shared_mutex lock;
};

template <class Kind>
ProxyCache<Kind>& cache() {
  static ProxyCache<Kind> instance;
  return instance;
}

template <class Kind>
const char* cacheTag() {
  return std::is_same_v<Kind, Bridge> ? "bridge" : "bundle";
}

std::shared_ptr<MeetingAttendee> fetch(MeetingClientSession& session, types::SessionId id, Bridge) {
  return session.getAttendee(id);
}
std::shared_ptr<MeetingAttendeeBase> fetch(MeetingClientSession& session, types::SessionId id, Bundle) {
  return session.getAbstractAttendee(id);
}

template <class Kind>
std::shared_ptr<MeetingAttendeeProxy<Kind>> lookup(uint32_t id) {
  auto& c = cache<Kind>();
  std::shared_lock guard(c.lock);
  auto it = c.proxies.find(id);
  return it == c.proxies.end() ? nullptr : it->second;
}

template <class Kind>
std::shared_ptr<MeetingAttendeeProxy<Kind>> getProxy(const std::weak_ptr<MeetingClientSession>& weakSession,
                                                     types::SessionId id) {
  using Proxy = MeetingAttendeeProxy<Kind>;
  std::shared_ptr<Proxy> result = lookup<Kind>(id.value);
  if (result && result->isAlive()) return result;
  auto session = weakSession.lock();
  if (!session) return result;
  types::SessionId wanted = id;
  if (wanted.value == 0) {
    // Id 0 means the local user.
    types::SessionId own = session->ownSessionId();
    if (own.value != 0) {
      if (auto found = lookup<Kind>(own.value)) {
        result = found;
        if (found->isAlive()) return found;
      }
      wanted = own;
    }
  }
  if (wanted.value == 0) return result;
  auto attendee = fetch(*session, wanted, Kind{});
  if (!attendee) {
    LOG_WRN("[SDK][attendee][cache] No attendee found for sessionId=%d", static_cast<int32_t>(id.value));
    return result;
  }
  bool alive = attendee->isAlive();
  auto made = std::make_shared<Proxy>(std::move(attendee), weakSession);
  {
    // A live entry stored meanwhile by another thread wins: one proxy per
    // alive attendee.
    auto& c = cache<Kind>();
    std::unique_lock guard(c.lock);
    auto& slot = c.proxies[wanted.value];
    if (slot && slot->isAlive()) return slot;
    slot = made;
  }
  LOG_DBG("[SDK][attendee][cache][%s] added sessionId = %d alive=%d", cacheTag<Kind>(),
          static_cast<int32_t>(wanted.value), alive ? 1 : 0);
  return made;
}

template <class Kind>
void clearProxies() {
  decltype(cache<Kind>().proxies) released;
  {
    auto& c = cache<Kind>();
    std::unique_lock guard(c.lock);
    released.swap(c.proxies);
  }
  // The proxies (and the attendees they hold) go outside the lock.
  released.clear();
  LOG_DBG("[SDK][attendee][cache][%s] cleaned", cacheTag<Kind>());
}

}  // namespace

std::shared_ptr<BridgeProxy> getBridgeProxy(const std::weak_ptr<MeetingClientSession>& session,
                                            types::SessionId id) {
  return getProxy<Bridge>(session, id);
}

std::shared_ptr<BundleProxy> getBundleProxy(const std::weak_ptr<MeetingClientSession>& session,
                                            types::SessionId id) {
  return getProxy<Bundle>(session, id);
}

void clearBundleProxies() { clearProxies<Bundle>(); }
void clearBridgeProxies() { clearProxies<Bridge>(); }

}  // namespace tb::meeting
