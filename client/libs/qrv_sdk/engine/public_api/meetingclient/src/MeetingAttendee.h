// One attendee connection of the conference, in the least form the meeting
// client and its attendees controller use: session id, media flags
// (1 audio, 2 screen sharing, 4 video, 8 screen-sharing presenter, 16 video
// presenter), moderator answer, name with its custom mark, calling number,
// role, tags, mute and hold state, Q&A flags, room, lobby, reaction, audio
// key and line kind. Every accessor takes the attendee's own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "meetingclient/Types.h"

namespace tb {

class MeetingAttendee {
 public:
  explicit MeetingAttendee(types::SessionId id) : m_id(id) {}

  types::SessionId getSessionId() const { return m_id; }

  uint32_t getMediaFlags() const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_media;
  }
  // Answers the previous flags.
  uint32_t setMediaFlags(uint32_t flags) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    uint32_t previous = m_media;
    m_media = flags;
    return previous;
  }
  bool isAudioActive() const { return getMediaFlags() & 1; }
  bool isScreenSharingActive() const { return getMediaFlags() & 2; }
  bool isVideoActive() const { return getMediaFlags() & 4; }
  bool isVideoPresenter() const { return getMediaFlags() & 16; }

  // 1 for a moderator.
  int32_t isModerator() const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_moderator ? 1 : 0;
  }
  void setModerator(bool on) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_moderator = on;
  }

  std::string getCallingName() const { return read(m_name); }
  void setCallingName(const std::string& name) { write(m_name, name); }
  bool isCustomName() const { return read(m_customName); }
  // A text of two or more characters in single or double quotes loses them
  // and marks the name custom; any other text is taken as it is, not custom.
  // Answers the previous name.
  std::string setName(const std::string& text) {
    bool quoted = text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front();
    std::unique_lock<std::shared_mutex> guard(m_lock);
    std::string previous = m_name;
    m_name = quoted ? text.substr(1, text.size() - 2) : text;
    m_customName = quoted;
    return previous;
  }

  std::string getCallingNumber() const { return read(m_number); }
  void setCallingNumber(const std::string& number) { write(m_number, number); }
  types::CallRole getRole() const { return read(m_role); }
  void setRole(types::CallRole role) {
    write(m_role, role);
    setModerator(role == types::CallRole::Moderator);
  }
  types::CallTags getTags() const { return read(m_tags); }
  void setTags(types::CallTags tags) { write(m_tags, tags); }
  bool isMuted() const { return read(m_muted); }
  void setMuted(bool muted) { write(m_muted, muted); }
  void setMutePolicies(types::MutePolicy self, types::MutePolicy mute, types::MutePolicy qa) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_policies[0] = self, m_policies[1] = mute, m_policies[2] = qa;
  }
  types::MutePolicy getMutePolicy(int index) const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_policies[index];
  }
  void setHold(bool self, bool moderator, bool group) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_hold[0] = self, m_hold[1] = moderator, m_hold[2] = group;
  }
  bool getHold(int index) const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_hold[index];
  }
  bool isQARequesting() const { return read(m_qaRequest); }
  void setQARequesting(bool on) { write(m_qaRequest, on); }
  bool isQATalking() const { return read(m_qaTalk); }
  void setQATalking(bool on) { write(m_qaTalk, on); }
  // -1: in no room.
  int32_t getRoom() const { return read(m_room); }
  void setRoom(int32_t room) { write(m_room, room); }
  types::ReactionType getReaction() const { return read(m_reaction); }
  void setReaction(types::ReactionType reaction) { write(m_reaction, reaction); }
  bool isInLobby() const { return read(m_inLobby); }
  void setInLobby(bool on) { write(m_inLobby, on); }
  types::AudioKey getAudioKey() const { return read(m_audioKey); }
  void setAudioKey(types::AudioKey key) { write(m_audioKey, key); }
  // 0 a "Private" line, 1 "Private-ASD", 2 any other (a public line).
  int32_t getLineKind() const { return read(m_lineKind); }
  void setLineKind(int32_t kind) { write(m_lineKind, kind); }
  // Never set for attendees made from a join notification.
  bool isInfoLocked() const { return read(m_infoLocked); }
  void setInfoLocked(bool on) { write(m_infoLocked, on); }
  std::string getResolvedName() const { return read(m_resolvedName); }
  void setResolvedName(const std::string& name) { write(m_resolvedName, name); }
  std::string getResolvedEmail() const { return read(m_resolvedEmail); }
  void setResolvedEmail(const std::string& email) { write(m_resolvedEmail, email); }

 private:
  template <class T>
  T read(const T& field) const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return field;
  }
  template <class T>
  void write(T& field, const T& value) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    field = value;
  }

  const types::SessionId m_id;
  mutable std::shared_mutex m_lock;
  uint32_t m_media = 0;
  bool m_moderator = false;
  std::string m_name;
  bool m_customName = false;
  std::string m_number;
  types::CallRole m_role = types::CallRole::Listener;
  types::CallTags m_tags;
  bool m_muted = false;
  types::MutePolicy m_policies[3] = {};
  bool m_hold[3] = {};
  bool m_qaRequest = false;
  bool m_qaTalk = false;
  int32_t m_room = -1;
  types::ReactionType m_reaction = types::ReactionType::None;
  bool m_inLobby = false;
  types::AudioKey m_audioKey;
  int32_t m_lineKind = 0;
  bool m_infoLocked = false;
  std::string m_resolvedName;
  std::string m_resolvedEmail;
};

// The name and e-mail address the application shows for an attendee; an
// attendee without a name is anonymous.
struct AttendeeNameResolver {
  static constexpr const char* kAnonymousName = "Anonymous";
  static constexpr const char* kAnonymousEmail = "anonymous@anonymous.invalid";
  explicit AttendeeNameResolver(const MeetingAttendee& attendee) {
    name = attendee.getCallingName();
    if (name.empty()) {
      name = kAnonymousName;
      email = kAnonymousEmail;
    }
  }
  std::string name;
  std::string email;
};

}  // namespace tb
