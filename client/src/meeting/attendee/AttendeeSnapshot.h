// A self-contained copy of one SDK attendee, read without touching the SDK
// again. The attendee model derives from it and writes the public fields
// directly when a notification changes them.
#pragma once

#include <cstdint>
#include <string>

#include "meetingclient/src/MeetingAttendee.h"

namespace Meeting::Attendee {

// Plain getters return the field of the same meaning, while derived answers such as isSpeaking()
// or hasVideo() are computed by calling another virtual getter. A subclass that overrides the
// underlying getter therefore changes the derived answers with it, whereas code that reads a field
// directly bypasses such an override.
class AttendeeSnapshot : public tb::MeetingAttendeeReadonly {
 public:
  // Yields an attendee that is not alive, has no media and is in room -1, until the fields are
  // written.
  AttendeeSnapshot() = default;
  // Reads every stored getter of the source once.
  explicit AttendeeSnapshot(const tb::MeetingAttendeeReadonly& source);
  // A memberwise copy is enough because the fields are held by value; later writes to one
  // snapshot's flags or strings do not show in the other.
  AttendeeSnapshot(const AttendeeSnapshot&) = default;
  AttendeeSnapshot& operator=(const AttendeeSnapshot&) = default;
  ~AttendeeSnapshot() override = default;

  bool hasOriginalName() const override { return originalName; }
  bool isAlive() const override { return alive; }
  bool isSelf() const override { return self; }
  tb::types::SessionId getSessionId() const override { return sessionId; }
  tb::types::AudioKey getAudioKey() const override { return audioKey; }
  std::string getDisplayName() const override { return displayName; }
  std::string getName() const override { return name; }
  std::string getCallingNumber() const override { return callingNumber; }
  std::string getIdentityText() const override { return identityText; }
  uint32_t getMediaFlags() const override { return mediaFlags; }
  tb::types::CallRole getRole() const override { return role; }
  tb::types::CallRole getEffectiveRole() const override { return effectiveRole; }
  tb::types::CallTags getTags() const override { return tags; }
  int32_t getConnectionKind() const override { return connectionKind; }
  int32_t getJoinNumber() const override { return joinNumber; }
  bool getReservedFlag() const override { return reservedFlag; }
  bool isVideoProposed() const override { return videoProposed; }
  bool isMuted() const override { return muted; }
  // Has no field of its own, so it cannot drift apart from isMuted().
  bool isAudioMuted() const override { return isMuted(); }
  bool hasStrictMute() const override { return strictMute; }
  tb::types::MutePolicy getSelfMutePolicy() const override { return selfMutePolicy; }
  tb::types::MutePolicy getMutePolicy() const override { return mutePolicy; }
  tb::types::MutePolicy getQAMutePolicy() const override { return qaMutePolicy; }
  bool isHeldByGroup() const override { return heldByGroup; }
  bool isHeldBySelf() const override { return heldBySelf; }
  bool isHeldByModerator() const override { return heldByModerator; }
  int32_t getSubconferenceRoom() const override { return room; }
  // Any value of -2 or below acts as a wildcard. For an attendee in room 3, wanted = -2 and wanted
  // = 3 give true, while wanted = -1 gives false; -1 matches only an attendee whose room is -1.
  bool isInSubconferenceRoom(int32_t wanted) const override {
    return wanted <= -2 || getSubconferenceRoom() == wanted;
  }
  bool hasQARequest() const override { return qaRequest; }
  bool hasQATalk() const override { return qaTalk; }
  std::string getPrimaryIdentifier() const override { return primaryIdentifier; }
  std::string getSecondaryIdentifier() const override { return secondaryIdentifier; }
  uint32_t getSpeakerLevel() const override { return speakerLevel; }
  // The three speaker tests exclude each other, and all are false for a state outside 0 to 2.
  bool isSpeakerQuiet() const override { return getSpeakerState() == 0; }
  bool isSpeakerActive() const override { return getSpeakerState() == 1; }
  bool isSpeaking() const override { return getSpeakerState() == 2; }
  int32_t getSpeakerState() const override { return speakerState; }
  boost::posix_time::ptime getSpeakingSince() const override { return speakingSince; }
  // This and the next four getters each test one bit. Flags of 5 (1 + 4) mean audio and video,
  // without screen sharing and without either presenter role.
  bool hasAudio() const override { return getMediaFlags() & 1u; }
  bool hasScreenSharing() const override { return getMediaFlags() & 2u; }
  bool hasVideo() const override { return getMediaFlags() & 4u; }
  bool isScreenSharingPresenter() const override { return getMediaFlags() & 8u; }
  bool isVideoPresenter() const override { return getMediaFlags() & 16u; }
  bool belongsToBundle() const override { return bundled; }
  uint64_t getUserId() const override { return userId; }
  // Kind 0 stands for an attendee that is not a player; every other value counts as one.
  bool isPlayer() const override { return getPlayerKind() != 0; }
  int32_t getPlayerKind() const override { return playerKind; }
  bool isModeratorConsole() const override { return moderatorConsole; }
  tb::types::ReactionType getReaction() const override { return reaction; }
  bool hasReaction() const override { return getReaction() != tb::types::ReactionType::None; }
  bool isInLobby() const override { return inLobby; }

  // The fields carry no change notification: whoever writes one must tell interested parties
  // itself.
  bool alive = false;
  bool self = false;
  tb::types::SessionId sessionId;
  tb::types::AudioKey audioKey;
  // The single source for the audio, video, sharing and presenter getters, so a change to one
  // medium must preserve the other bits.
  uint32_t mediaFlags = 0;
  tb::types::CallRole role = static_cast<tb::types::CallRole>(0);
  tb::types::CallRole effectiveRole = static_cast<tb::types::CallRole>(0);
  tb::types::CallTags tags;
  int32_t connectionKind = 0;
  bool heldByGroup = false;
  bool heldBySelf = false;
  bool heldByModerator = false;
  bool reservedFlag = false;
  bool videoProposed = false;
  // ConferenceAttendee::permissions() skips its room-specific presenter wording for -1, so this
  // default must not become a usable room number.
  int32_t room = -1;
  std::string displayName;
  std::string name;
  std::string callingNumber;
  std::string identityText;
  uint32_t speakerLevel = 0;
  bool muted = false;
  // The raw flag as reported by the source. ConferenceAttendee overrides hasStrictMute() with a
  // computed answer, so the flag and the getter can differ there.
  bool strictMute = false;
  tb::types::MutePolicy selfMutePolicy = tb::types::MutePolicy::None;
  tb::types::MutePolicy mutePolicy = tb::types::MutePolicy::None;
  tb::types::MutePolicy qaMutePolicy = tb::types::MutePolicy::None;
  bool qaRequest = false;
  bool qaTalk = false;
  std::string primaryIdentifier;
  std::string secondaryIdentifier;
  int32_t joinNumber = 0;
  int32_t speakerState = 0;
  // A default ptime is not_a_date_time, so check for that before doing arithmetic with it.
  boost::posix_time::ptime speakingSince;
  bool bundled = false;
  // 0 makes ConferenceAttendee::avatar() use a default picture without asking for a personal one.
  uint64_t userId = 0;
  tb::types::ReactionType reaction = tb::types::ReactionType::None;
  int32_t playerKind = 0;
  bool moderatorConsole = false;
  bool inLobby = false;
  // Unlike the other flags this starts as true, so a default-constructed snapshot reports an
  // original name.
  bool originalName = true;
};

}  // namespace Meeting::Attendee
