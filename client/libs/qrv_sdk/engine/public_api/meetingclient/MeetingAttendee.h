// One attendee connection of the running conference and the interfaces
// through which the SDK and the application see it.
//
// The three interfaces form one chain with one operation order: the
// read-only view (what the application reads), the public operations (what
// the application may ask for; each becomes a real-time command through the
// meeting client's controllers) and the SDK-internal updates. Both attendee
// kinds implement the whole chain: a connection (MeetingAttendee) and a
// bundle of one person's connections (BundledAttendee).
//
// Media flags: 1 audio, 2 screen sharing, 4 video, 8 screen-sharing
// presenter, 16 video presenter. Speaker state: 0 quiet, 1 active,
// 2 speaking. Connection kind: 0 "Private", 1 "Private-ASD", 2 any other
// (a telephone leg, for instance); -1 until a join notice set it. Room -1 is
// the main conference. Player kind: 0 none, 1 recording player,
// 2 presentation player, 3 movie broadcaster.
//
// Threads: any. A connection keeps its fields under its own reader-writer
// lock (getters shared, setters exclusive); the operations that send
// commands never hold it while they call a controller, so a controller may
// call back into the attendee.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <shared_mutex>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "common/Exception.h"
#include "meetingclient/Types.h"

namespace tb {

class MeetingClient;

class MeetingAttendeeReadonly {
 public:
  virtual bool hasOriginalName() const = 0;
  virtual bool isAlive() const = 0;
  virtual bool isSelf() const = 0;
  virtual types::SessionId getSessionId() const = 0;
  virtual types::AudioKey getAudioKey() const = 0;
  virtual std::string getDisplayName() const = 0;
  virtual std::string getName() const = 0;
  virtual std::string getCallingNumber() const = 0;
  virtual std::string getIdentityText() const = 0;
  virtual uint32_t getMediaFlags() const = 0;
  virtual types::CallRole getRole() const = 0;
  // A Moderator tagged co-host (2) is CoHost (129), one tagged panelist (4)
  // Panelist (130); the co-host tag wins.
  virtual types::CallRole getEffectiveRole() const = 0;
  virtual types::CallTags getTags() const = 0;
  virtual int32_t getConnectionKind() const = 0;
  virtual int32_t getJoinNumber() const = 0;
  virtual bool getReservedFlag() const = 0;
  virtual bool isVideoProposed() const = 0;
  virtual bool isMuted() const = 0;
  virtual bool isAudioMuted() const = 0;
  virtual bool hasStrictMute() const = 0;
  virtual types::MutePolicy getSelfMutePolicy() const = 0;
  virtual types::MutePolicy getMutePolicy() const = 0;
  virtual types::MutePolicy getQAMutePolicy() const = 0;
  virtual bool isHeldByGroup() const = 0;
  virtual bool isHeldBySelf() const = 0;
  virtual bool isHeldByModerator() const = 0;
  virtual int32_t getSubconferenceRoom() const = 0;
  // A room below -1 matches every room.
  virtual bool isInSubconferenceRoom(int32_t room) const = 0;
  virtual bool hasQARequest() const = 0;
  virtual bool hasQATalk() const = 0;
  virtual std::string getPrimaryIdentifier() const = 0;
  virtual std::string getSecondaryIdentifier() const = 0;
  virtual uint32_t getSpeakerLevel() const = 0;
  virtual bool isSpeakerQuiet() const = 0;
  virtual bool isSpeakerActive() const = 0;
  virtual bool isSpeaking() const = 0;
  virtual int32_t getSpeakerState() const = 0;
  // Local time; not a date-time until the attendee first spoke.
  virtual boost::posix_time::ptime getSpeakingSince() const = 0;
  virtual bool hasAudio() const = 0;
  virtual bool hasScreenSharing() const = 0;
  virtual bool hasVideo() const = 0;
  virtual bool isScreenSharingPresenter() const = 0;
  virtual bool isVideoPresenter() const = 0;
  virtual bool belongsToBundle() const = 0;
  virtual uint64_t getUserId() const = 0;
  virtual bool isPlayer() const = 0;
  virtual int32_t getPlayerKind() const = 0;
  virtual bool isModeratorConsole() const = 0;
  virtual types::ReactionType getReaction() const = 0;
  virtual bool hasReaction() const = 0;
  virtual bool isInLobby() const = 0;
  virtual ~MeetingAttendeeReadonly() = default;
};

class MeetingAttendeePublic : public MeetingAttendeeReadonly {
 public:
  virtual uint32_t getConnectionCount() const = 0;
  virtual bool hasSessionId(types::SessionId id) const = 0;
  virtual void drop() = 0;
  virtual void mute() = 0;
  virtual void unmute() = 0;
  virtual void muteWithPrompt(bool prompt) = 0;
  virtual void unmuteWithPrompt(bool prompt) = 0;
  virtual void hold() = 0;
  virtual void unhold() = 0;
  virtual void holdWithPrompt(bool prompt) = 0;
  virtual void unholdWithPrompt(bool prompt) = 0;
  virtual void promoteAsPresenter() = 0;
  virtual void promoteAsDirector() = 0;
  virtual void setCustomName(const std::string& name) = 0;
  virtual void setCallingNumber(const std::string& number) = 0;
  virtual void qaRequest(bool on) = 0;
  virtual void qaAllowTalk(bool on) = 0;
  virtual void reactWithEmoji(types::ReactionType reaction) = 0;
  virtual void requestRole(types::CallRole role) = 0;
  virtual void enterSubconference(int32_t room) = 0;
  virtual void leaveSubconference() = 0;
  virtual void lobbyAdmit() = 0;
  virtual void lobbyReject() = 0;
  // States 0 and 1 drop the speaker level to 0.
  virtual void setActiveSpeakerState(int32_t state) = 0;
};

class IMeetingAttendeePrivate : public MeetingAttendeePublic {
 public:
  // Quotes around a name of two or more characters are removed and mark it
  // customized. Answers the previous name.
  virtual std::string setName(const std::string& name) = 0;
  virtual void setHeldByGroup(bool on) = 0;
  // Answers the previous flags.
  virtual uint32_t setMediaFlags(uint32_t flags) = 0;
  virtual void setQARequest(bool on) = 0;
  virtual void setQATalk(bool on) = 0;
  // Both answer the previous text.
  virtual std::string setPrimaryIdentifier(const std::string& text) = 0;
  virtual std::string setSecondaryIdentifier(const std::string& text) = 0;
  // Speaking now, at this level.
  virtual void setSpeaking(uint32_t level) = 0;
  // Answers the previous key.
  virtual types::AudioKey setAudioKey(types::AudioKey key) = 0;
  virtual void setReaction(types::ReactionType reaction) = 0;
  virtual void setInLobby(bool on) = 0;
};

// What both attendee kinds share: the link to the meeting client through
// which operations are sent (set by the creator; operations do nothing once
// the client is gone), whether the connection is still in the conference
// (cleared by the attendees manager when it lets the connection go), and
// the lock that a bundle keeps its members under.
class MeetingAttendeeBase : public IMeetingAttendeePrivate {
 public:
  MeetingAttendeeBase() = default;
  MeetingAttendeeBase(const MeetingAttendeeBase& other) : client(other.client), alive(other.alive.load()) {}
  MeetingAttendeeBase& operator=(const MeetingAttendeeBase& other) {
    client = other.client;
    alive = other.alive.load();
    return *this;
  }
  ~MeetingAttendeeBase() override = default;

  bool isAlive() const override { return alive.load(); }

  std::weak_ptr<MeetingClient> client;
  std::atomic<bool> alive{false};

 protected:
  mutable boost::upgrade_mutex baseLock;
};

class MeetingAttendee : public MeetingAttendeeBase, public Printable {
 public:
  // The defaults of every field (session id 0, connection kind -1, room -1).
  MeetingAttendee() = default;
  // A connection in the conference with that id and every other field at
  // its default.
  explicit MeetingAttendee(types::SessionId id);
  // From a join notice; the user id comes as two 32-bit halves, low first.
  MeetingAttendee(types::SessionId id, const std::string& name, types::CallRole role, types::AudioKey audioKey,
                  int32_t connectionKind, uint32_t mediaFlags, const std::string& callingNumber,
                  const std::string& identityText, int32_t joinNumber, bool muted, types::MutePolicy selfMutePolicy,
                  types::MutePolicy mutePolicy, types::MutePolicy qaMutePolicy, uint32_t userIdLow,
                  uint32_t userIdHigh);
  // Copies carry every field, the link and the alive flag, but not the
  // reaction and the speaking time: a copy-constructed attendee has the
  // defaults, an assigned one keeps its own.
  MeetingAttendee(const MeetingAttendee& other);
  MeetingAttendee& operator=(const MeetingAttendee& other);
  MeetingAttendee(MeetingAttendee&& other) noexcept;
  ~MeetingAttendee() override;

  // --- read-only view ---
  bool hasOriginalName() const override;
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
  bool getReservedFlag() const override { return false; }
  bool isVideoProposed() const override;
  bool isMuted() const override;
  bool isAudioMuted() const override { return isMuted(); }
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
  bool isSpeakerQuiet() const override { return getSpeakerState() == 0; }
  bool isSpeakerActive() const override { return getSpeakerState() == 1; }
  bool isSpeaking() const override { return getSpeakerState() == 2; }
  int32_t getSpeakerState() const override;
  boost::posix_time::ptime getSpeakingSince() const override;
  bool hasAudio() const override { return getMediaFlags() & 1; }
  bool hasScreenSharing() const override { return getMediaFlags() & 2; }
  bool hasVideo() const override { return getMediaFlags() & 4; }
  bool isScreenSharingPresenter() const override { return getMediaFlags() & 8; }
  bool isVideoPresenter() const override { return getMediaFlags() & 16; }
  bool belongsToBundle() const override { return getConnectionKind() == 2 && getAudioKey().value > 0; }
  uint64_t getUserId() const override;
  bool isPlayer() const override { return getPlayerKind() != 0; }
  int32_t getPlayerKind() const override { return m_playerKind; }
  bool isModeratorConsole() const override {
    return getConnectionKind() == 1 && getCallingNumber() == "Moderator-Console";
  }
  types::ReactionType getReaction() const override;
  bool hasReaction() const override { return getReaction() != types::ReactionType::None; }
  bool isInLobby() const override;

  // --- operations ---
  uint32_t getConnectionCount() const override { return 1; }
  bool hasSessionId(types::SessionId id) const override { return id == getSessionId(); }
  void drop() override;
  void mute() override { muteWithPrompt(false); }
  void unmute() override { unmuteWithPrompt(false); }
  void muteWithPrompt(bool prompt) override;
  void unmuteWithPrompt(bool prompt) override;
  void hold() override { holdWithPrompt(false); }
  void unhold() override { unholdWithPrompt(false); }
  void holdWithPrompt(bool prompt) override;
  void unholdWithPrompt(bool prompt) override;
  void promoteAsPresenter() override;
  void promoteAsDirector() override;
  void setCustomName(const std::string& name) override;
  void setCallingNumber(const std::string& number) override;
  void qaRequest(bool on) override;
  void qaAllowTalk(bool on) override;
  void reactWithEmoji(types::ReactionType reaction) override;
  void requestRole(types::CallRole role) override;
  void enterSubconference(int32_t room) override;
  void leaveSubconference() override;
  void lobbyAdmit() override;
  void lobbyReject() override;
  void setActiveSpeakerState(int32_t state) override;

  // --- SDK-internal updates ---
  std::string setName(const std::string& name) override;
  void setHeldByGroup(bool on) override;
  uint32_t setMediaFlags(uint32_t flags) override;
  void setQARequest(bool on) override;
  void setQATalk(bool on) override;
  std::string setPrimaryIdentifier(const std::string& text) override;
  std::string setSecondaryIdentifier(const std::string& text) override;
  void setSpeaking(uint32_t level) override;
  types::AudioKey setAudioKey(types::AudioKey key) override;
  void setReaction(types::ReactionType reaction) override;
  void setInLobby(bool on) override;

  // One field each, under the lock; for the attendees controller, the
  // notification handler and the video controller.
  void setSelf(bool on);
  void setRole(types::CallRole role);
  void setTags(types::CallTags tags);
  void setMuted(bool on);
  void setSelfMutePolicy(types::MutePolicy policy);
  void setMutePolicy(types::MutePolicy policy);
  void setQAMutePolicy(types::MutePolicy policy);
  void setHeldBySelf(bool on);
  void setHeldByModerator(bool on);
  void setVideoProposed(bool on);
  void setSubconferenceRoom(int32_t room);
  void updateCallingNumber(const std::string& number);
  // The connection kind, for records not made from a join notice.
  void setConnectionKind(int32_t kind);

  // The name and e-mail address the application shows, refreshed by the
  // attendees controller after every change of name or calling number; and
  // a flag that keeps "NOTIFY-ATTENDEE" from renaming the attendee (never
  // set for attendees made from a join notice).
  std::string getResolvedName() const;
  void setResolvedName(const std::string& name);
  std::string getResolvedEmail() const;
  void setResolvedEmail(const std::string& email);
  bool isInfoLocked() const;
  void setInfoLocked(bool on);

  // 1 for a moderator, else 0.
  int32_t isModerator() const { return getRole() == types::CallRole::Moderator ? 1 : 0; }

  // "[SDK] Attendee id=5; name=Ann; phone=555; role=1; muted=0" and a line
  // end; read without the lock.
  void print(std::ostream& out) const override;

 private:
  void copyFieldsFrom(const MeetingAttendee& other);
  std::shared_ptr<MeetingClient> lockClient() const { return client.lock(); }
  bool isLocal(const std::shared_ptr<MeetingClient>& c) const;

  bool m_self = false;
  types::SessionId m_sessionId;
  types::AudioKey m_audioKey;
  uint32_t m_mediaFlags = 0;
  types::CallRole m_role = static_cast<types::CallRole>(0);
  types::CallTags m_tags;
  int32_t m_connectionKind = -1;
  bool m_heldByGroup = false;
  bool m_heldBySelf = false;
  bool m_heldByModerator = false;
  bool m_videoProposed = false;
  int32_t m_subconferenceRoom = -1;
  std::string m_name;
  std::string m_callingNumber;
  std::string m_identityText;
  bool m_muted = false;
  types::MutePolicy m_selfMutePolicy = types::MutePolicy::None;
  types::MutePolicy m_mutePolicy = types::MutePolicy::None;
  types::MutePolicy m_qaMutePolicy = types::MutePolicy::None;
  bool m_qaRequested = false;
  bool m_qaTalkAllowed = false;
  std::string m_primaryIdentifier;
  std::string m_secondaryIdentifier;
  int32_t m_joinNumber = 0;
  bool m_nameCustomized = false;
  uint32_t m_speakerLevel = 0;
  boost::posix_time::ptime m_speakingSince;  // not a date-time
  int32_t m_speakerState = 0;
  uint64_t m_userId = 0;
  types::ReactionType m_reaction = types::ReactionType::None;
  int32_t m_playerKind = 0;
  bool m_inLobby = false;
  std::string m_resolvedName;
  std::string m_resolvedEmail;
  bool m_infoLocked = false;
  mutable std::shared_mutex m_lock;
};

}  // namespace tb
