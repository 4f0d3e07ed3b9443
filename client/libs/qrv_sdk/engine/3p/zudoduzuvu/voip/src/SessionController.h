// The roster keeper of one VoIP session: turns RT notices into the
// participants of the conference, ranks recent speakers from the audio
// levels, tracks whether the server confirms the own screen sharing and
// video, and pushes participant changes to the session's media dispatcher.
//
// Two rosters: the RT roster (RT messages that passed the session's RT
// filter; it alone drives the dispatcher and is filtered by the forbidden
// set) and the signalling roster (RT lines carried in signalling messages;
// the VoIP client reads it and the associations come from it).
//
// Threads: the session calls processText, setCallState, setLocalMediaState,
// updateAudioLevels and addForbidden from the VoIP service's loop; these are
// serialised by a step lock. The engines and the client read copies from
// their own threads under the roster lock, which the dispatcher call is made
// under (order: roster lock, OLC registry, dispatcher). The client's
// broadcast slot is never called under the roster lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "voip/src/ParticipantInfo.h"

namespace gn {

class VoIPSession;
class SessionControllerImpl;

class SessionController {
 public:
  using Participants = std::map<uint32_t, ParticipantInfo>;
  using Levels = std::map<uint32_t, uint32_t>;
  // Monotonic microseconds.
  using Clock = std::function<int64_t()>;

  explicit SessionController(VoIPSession* session);
  ~SessionController();
  SessionController(const SessionController&) = delete;
  SessionController& operator=(const SessionController&) = delete;

  void processText(const std::string& text, bool fromSignalling);
  void setCallState(int32_t state);
  void setLocalMediaState(int32_t medium, int32_t mode, int32_t state);
  void updateAudioLevels(const Levels& levels);
  void addForbidden(uint32_t id);

  // The RT roster with speaker ranks; empty until "NOTIFY-ENDOFJOINING".
  Participants getParticipants();
  // The signalling roster; empty until "NOTIFY-ENDOFJOINING".
  Participants getSignalledParticipants();
  bool findSignalledParticipant(uint32_t id, ParticipantInfo& info);

  // For the VoIP client: a signalled participant's subconference, and the
  // first signalled participant of a subconference that broadcasts its
  // screen (0 when none does).
  std::optional<int64_t> participantSubconference(uint32_t id);
  uint32_t screenBroadcaster(int64_t subconference);

  bool isForbidden(uint32_t id) const;
  // Replaces the clock (tests).
  void setClock(Clock clock);

 private:
  std::unique_ptr<SessionControllerImpl> m_impl;
};

}  // namespace gn
