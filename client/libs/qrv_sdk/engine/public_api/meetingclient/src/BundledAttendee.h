// The connections of one person (a computer client and a telephone leg tied
// to it by their shared audio key, for instance) presented as one attendee.
// Each operation of the attendee interface is answered by the primary
// member (a connection of kind 0 is preferred; without a primary, a default
// attendee answers), by the audio member (the only member, else the first
// with audio), by any member, or by every member in turn.
//
// Threads: any. The member list and the primary live under the base's
// lock: walks hold it shared (each member then takes its own lock), the
// setters that change every member exclusive, addMember upgradable then
// exclusive. Members are shared, so one removed during a walk stays valid.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "meetingclient/src/MeetingAttendee.h"

namespace tb {

class IAttendeeContainer {
 public:
  virtual ~IAttendeeContainer() = default;
  virtual void addMember(const std::shared_ptr<IMeetingAttendeePrivate>& member) = 0;
  virtual void removeMember(types::SessionId id) = 0;
  virtual std::vector<std::shared_ptr<IMeetingAttendeePrivate>> getMembers() const = 0;
  virtual bool hasSingleMember() const = 0;
};

class BundledAttendee : public MeetingAttendeeBase, public IAttendeeContainer {
 public:
  using Member = std::shared_ptr<IMeetingAttendeePrivate>;

  BundledAttendee() = default;
  // The first member of kind 0 becomes the primary.
  explicit BundledAttendee(std::vector<Member> members);
  ~BundledAttendee() override;

  // --- container ---
  // Brings the newcomer's mute in line with the bundle's first (commands
  // through the attendees controller when the meeting client is reachable);
  // a member of kind 0, or the first one, becomes the primary.
  void addMember(const Member& member) override;
  // Every member of that id; a new primary when the primary went.
  void removeMember(types::SessionId id) override;
  std::vector<Member> getMembers() const override;
  bool hasSingleMember() const override;
  // Read without the lock.
  bool hasPrimaryMember() const { return m_hasPrimary.load(); }

  // The attendees controller's view: the member count and the member that
  // carries the audio (empty when none has audio).
  size_t memberCount() const { return getConnectionCount(); }
  Member audioMember() const;

  // --- read-only view ---
  bool hasOriginalName() const override;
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
  bool isInLobby() const override;

  // --- operations ---
  uint32_t getConnectionCount() const override;
  bool hasSessionId(types::SessionId id) const override;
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

 private:
  // Callers hold baseLock (any mode).
  Member primaryLocked() const;
  Member audioMemberLocked() const;
  template <class F>
  bool anyLocked(F&& f) const;
  // Mutes (or unmutes) every member; without a prompt flag a local member
  // of kind 0 goes without the voice prompt. The caller holds baseLock.
  void muteAllLocked(bool mute, std::optional<bool> prompt);
  template <class R, class F>
  R byPrimary(F&& f) const;
  template <class F>
  bool byAny(F&& f) const;
  template <class F>
  void toAll(F&& f) const;
  template <class F>
  void toAllExclusive(F&& f);

  std::vector<Member> m_members;
  Member m_primary;
  std::atomic<bool> m_hasPrimary{false};
};

}  // namespace tb
