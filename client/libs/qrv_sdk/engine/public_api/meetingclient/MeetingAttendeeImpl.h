// The application's handle on one attendee. It answers every read-only
// question from the attendee object it holds and turns every operation into
// work for that object: queued on the session's worker ("SDKIO", always
// behind the running task), dispatched there (run at once when the caller
// already is the worker), or run directly on the caller's thread. An
// operation on an attendee that has left the conference is refused with a
// warning.
//
// Two kinds: a Bridge proxy holds one connection, a Bundle proxy the
// attendee the application sees for an id (the connection's bundle when it
// has one, else the connection). Proxies come from two process-wide caches,
// so one id gives one proxy object for as long as its attendee is alive.
//
// Ownership: a proxy keeps its attendee object alive (also after the
// attendee left) and holds the session weakly; the caches, the application
// and queued tasks share the proxy. Cached proxies live until the caches are
// cleared (the attendee feature does so when its session closes).
//
// Threads: any. Read-only answers rely on the attendee's own lock; each
// cache has its own reader-writer lock.
#pragma once

#include <memory>

#include "meetingclient/MeetingAttendee.h"

namespace tb {
class MeetingClientSession;
}

namespace tb::meeting {

struct Bridge {};
struct Bundle {};

template <class Kind>
class MeetingAttendeeProxy : public MeetingAttendeePublic,
                             public std::enable_shared_from_this<MeetingAttendeeProxy<Kind>> {
 public:
  // What the proxy holds: a connection for Bridge, the common attendee base
  // for Bundle.
  using Held = std::conditional_t<std::is_same_v<Kind, Bridge>, MeetingAttendee, MeetingAttendeeBase>;

  MeetingAttendeeProxy(std::shared_ptr<Held> attendee, std::weak_ptr<MeetingClientSession> session);
  ~MeetingAttendeeProxy() override;

  bool hasOriginalName() const override;
  // True while an attendee is held and it is still in the conference.
  bool isAlive() const override;
  bool isSelf() const override;
  types::SessionId getSessionId() const override;
  types::AudioKey getAudioKey() const override;
  std::string getDisplayName() const override;
  std::string getName() const override;
  std::string getCallingNumber() const override;
  std::string getIdentityText() const override;
  uint32_t getMediaFlags() const override;
  types::CallRole getRole() const override;
  types::CallRole getEffectiveRole() const override;
  types::CallTags getTags() const override;
  int32_t getConnectionKind() const override;
  int32_t getJoinNumber() const override;
  bool getReservedFlag() const override;
  bool isVideoProposed() const override;
  bool isMuted() const override;
  bool isAudioMuted() const override;
  bool hasStrictMute() const override;
  types::MutePolicy getSelfMutePolicy() const override;
  types::MutePolicy getMutePolicy() const override;
  types::MutePolicy getQAMutePolicy() const override;
  bool isHeldByGroup() const override;
  bool isHeldBySelf() const override;
  bool isHeldByModerator() const override;
  int32_t getSubconferenceRoom() const override;
  bool isInSubconferenceRoom(int32_t room) const override;
  bool hasQARequest() const override;
  bool hasQATalk() const override;
  std::string getPrimaryIdentifier() const override;
  std::string getSecondaryIdentifier() const override;
  uint32_t getSpeakerLevel() const override;
  bool isSpeakerQuiet() const override;
  bool isSpeakerActive() const override;
  bool isSpeaking() const override;
  int32_t getSpeakerState() const override;
  boost::posix_time::ptime getSpeakingSince() const override;
  bool hasAudio() const override;
  bool hasScreenSharing() const override;
  bool hasVideo() const override;
  bool isScreenSharingPresenter() const override;
  bool isVideoPresenter() const override;
  bool belongsToBundle() const override;
  uint64_t getUserId() const override;
  bool isPlayer() const override;
  int32_t getPlayerKind() const override;
  bool isModeratorConsole() const override;
  types::ReactionType getReaction() const override;
  bool hasReaction() const override;
  // Refused (false, with the warning) once the attendee has left.
  bool isInLobby() const override;

  uint32_t getConnectionCount() const override;
  bool hasSessionId(types::SessionId id) const override;
  // Queued behind the worker's running task.
  void drop() override;
  void mute() override;
  void unmute() override;
  void muteWithPrompt(bool prompt) override;
  void unmuteWithPrompt(bool prompt) override;
  void hold() override;
  void unhold() override;
  void holdWithPrompt(bool prompt) override;
  void unholdWithPrompt(bool prompt) override;
  void promoteAsPresenter() override;
  void promoteAsDirector() override;
  void setCustomName(const std::string& name) override;
  void setCallingNumber(const std::string& number) override;
  void qaRequest(bool on) override;
  void qaAllowTalk(bool on) override;
  // Direct: on the caller's thread.
  void reactWithEmoji(types::ReactionType reaction) override;
  // Dispatched: at once on the worker, else queued.
  void requestRole(types::CallRole role) override;
  void enterSubconference(int32_t room) override;
  void leaveSubconference() override;
  void lobbyAdmit() override;
  void lobbyReject() override;
  // Direct: on the caller's thread.
  void setActiveSpeakerState(int32_t state) override;

 private:
  // False, with the warning, once the attendee has left.
  bool checkAlive(const char* operation) const;
  template <class Op>
  void queued(const char* operation, Op op);
  template <class Op>
  void dispatched(const char* operation, Op op);

  std::shared_ptr<Held> m_attendee;
  std::weak_ptr<MeetingClientSession> m_session;
};

using BridgeProxy = MeetingAttendeeProxy<Bridge>;
using BundleProxy = MeetingAttendeeProxy<Bundle>;

// The cached proxy of the id (0: the local user), or a new one when the
// cached one has left and the session knows an attendee for the id again;
// empty when the session is gone or knows nobody for the id.
std::shared_ptr<BridgeProxy> getBridgeProxy(const std::weak_ptr<MeetingClientSession>& session,
                                            types::SessionId id);
std::shared_ptr<BundleProxy> getBundleProxy(const std::weak_ptr<MeetingClientSession>& session,
                                            types::SessionId id);
void clearBundleProxies();
void clearBridgeProxies();

}  // namespace tb::meeting
