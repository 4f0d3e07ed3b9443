// A self-contained snapshot of one attendee as the SDK saw it when the
// record was made. The application reads it without touching the SDK again;
// its own attendee model derives from it and writes the fields directly
// when notifications change them, so the fields are public and the record
// has no setters.
//
// Derived answers (the room test, the speaker-state tests, the media bits,
// the player and reaction tests, the muted alias) are computed from the
// stored fields through the interface, so a subclass that overrides one
// getter sees it reflected in the answers derived from it.
#pragma once

#include <cstdint>
#include <string>

#include "meetingclient/MeetingAttendee.h"

namespace tb::meeting {

class MeetingAttendeeData : public MeetingAttendeeReadonly {
 public:
  MeetingAttendeeData() = default;
  // Calls every stored getter of the source once.
  explicit MeetingAttendeeData(const MeetingAttendeeReadonly& source);
  MeetingAttendeeData(const MeetingAttendeeData&) = default;
  MeetingAttendeeData& operator=(const MeetingAttendeeData&) = default;
  ~MeetingAttendeeData() override = default;

  bool hasOriginalName() const override { return originalName; }
  bool isAlive() const override { return alive; }
  bool isSelf() const override { return self; }
  types::SessionId getSessionId() const override { return sessionId; }
  types::AudioKey getAudioKey() const override { return audioKey; }
  std::string getDisplayName() const override { return displayName; }
  std::string getName() const override { return name; }
  std::string getCallingNumber() const override { return callingNumber; }
  std::string getIdentityText() const override { return identityText; }
  uint32_t getMediaFlags() const override { return mediaFlags; }
  types::CallRole getRole() const override { return role; }
  types::CallRole getEffectiveRole() const override { return effectiveRole; }
  types::CallTags getTags() const override { return tags; }
  int32_t getConnectionKind() const override { return connectionKind; }
  int32_t getJoinNumber() const override { return joinNumber; }
  bool getReservedFlag() const override { return reservedFlag; }
  bool isVideoProposed() const override { return videoProposed; }
  bool isMuted() const override { return muted; }
  bool isAudioMuted() const override { return isMuted(); }
  bool hasStrictMute() const override { return strictMute; }
  types::MutePolicy getSelfMutePolicy() const override { return selfMutePolicy; }
  types::MutePolicy getMutePolicy() const override { return mutePolicy; }
  types::MutePolicy getQAMutePolicy() const override { return qaMutePolicy; }
  bool isHeldByGroup() const override { return heldByGroup; }
  bool isHeldBySelf() const override { return heldBySelf; }
  bool isHeldByModerator() const override { return heldByModerator; }
  int32_t getSubconferenceRoom() const override { return room; }
  // A room of -2 or less matches every room.
  bool isInSubconferenceRoom(int32_t wanted) const override {
    return wanted <= -2 || getSubconferenceRoom() == wanted;
  }
  bool hasQARequest() const override { return qaRequest; }
  bool hasQATalk() const override { return qaTalk; }
  std::string getPrimaryIdentifier() const override { return primaryIdentifier; }
  std::string getSecondaryIdentifier() const override { return secondaryIdentifier; }
  uint32_t getSpeakerLevel() const override { return speakerLevel; }
  bool isSpeakerQuiet() const override { return getSpeakerState() == 0; }
  bool isSpeakerActive() const override { return getSpeakerState() == 1; }
  bool isSpeaking() const override { return getSpeakerState() == 2; }
  int32_t getSpeakerState() const override { return speakerState; }
  boost::posix_time::ptime getSpeakingSince() const override { return speakingSince; }
  bool hasAudio() const override { return getMediaFlags() & 1u; }
  bool hasScreenSharing() const override { return getMediaFlags() & 2u; }
  bool hasVideo() const override { return getMediaFlags() & 4u; }
  bool isScreenSharingPresenter() const override { return getMediaFlags() & 8u; }
  bool isVideoPresenter() const override { return getMediaFlags() & 16u; }
  bool belongsToBundle() const override { return bundled; }
  uint64_t getUserId() const override { return userId; }
  bool isPlayer() const override { return getPlayerKind() != 0; }
  int32_t getPlayerKind() const override { return playerKind; }
  bool isModeratorConsole() const override { return moderatorConsole; }
  types::ReactionType getReaction() const override { return reaction; }
  bool hasReaction() const override { return getReaction() != types::ReactionType::None; }
  bool isInLobby() const override { return inLobby; }

  // The names the application's attendee model reads the same values by.
  bool hasCustomizedName() const { return !hasOriginalName(); }
  int32_t getExtraRole() const { return static_cast<int32_t>(getEffectiveRole()); }
  int32_t getKind() const { return getConnectionKind(); }
  int32_t getRoom() const { return getSubconferenceRoom(); }
  bool isInRoom(int32_t wanted) const { return isInSubconferenceRoom(wanted); }
  bool isOnHold() const { return isHeldByGroup(); }
  bool isBundled() const { return belongsToBundle(); }
  bool isBroadcaster() const { return isPlayer(); }
  int32_t getBroadcasterType() const { return getPlayerKind(); }
  boost::posix_time::ptime getLastAnnounceTime() const { return getSpeakingSince(); }

  bool alive = false;
  bool self = false;
  types::SessionId sessionId;
  types::AudioKey audioKey;
  uint32_t mediaFlags = 0;
  types::CallRole role = static_cast<types::CallRole>(0);
  types::CallRole effectiveRole = static_cast<types::CallRole>(0);
  types::CallTags tags;
  int32_t connectionKind = 0;
  bool heldByGroup = false;
  bool heldBySelf = false;
  bool heldByModerator = false;
  bool reservedFlag = false;
  bool videoProposed = false;
  int32_t room = -1;
  std::string displayName;
  std::string name;
  std::string callingNumber;
  std::string identityText;
  uint32_t speakerLevel = 0;
  bool muted = false;
  bool strictMute = false;
  types::MutePolicy selfMutePolicy = types::MutePolicy::None;
  types::MutePolicy mutePolicy = types::MutePolicy::None;
  types::MutePolicy qaMutePolicy = types::MutePolicy::None;
  bool qaRequest = false;
  bool qaTalk = false;
  std::string primaryIdentifier;
  std::string secondaryIdentifier;
  int32_t joinNumber = 0;
  int32_t speakerState = 0;
  boost::posix_time::ptime speakingSince;  // not a date-time
  bool bundled = false;
  uint64_t userId = 0;
  types::ReactionType reaction = types::ReactionType::None;
  int32_t playerKind = 0;
  bool moderatorConsole = false;
  bool inLobby = false;
  bool originalName = true;
};

}  // namespace tb::meeting
