// One conference participant as the session controller keeps it from the RT
// notices; copies go to the VoIP client and the voice and video engines.
#pragma once

#include <cstdint>
#include <map>

namespace gn {

class ParticipantInfo {
 public:
  uint32_t id = 0;
  uint32_t associatedId = 0;  // 0: none
  // In a roster copy: the most recent speaker has the highest value (the
  // number of recent speakers); 0 is not a recent speaker.
  int32_t speakerRank = 0;
  // Sum of the levels reported while in the RT roster.
  int32_t audioLevel = 0;
  int64_t subconference = 0;  // 0: the main conference
  int32_t muteStates[3] = {0, 0, 0};  // 0 not muted, 1 strict, 2 relaxed
  int32_t role = 2;                   // 0 moderator, 1 speaker, 2 listener
  bool isPrivate = false;
  bool isASD = false;
  bool inLobby = false;
  std::map<int32_t, bool> media;  // medium (1, 2, 4) to its broadcast flag

  // The names the voice and video engines read, kept equal to the fields
  // above: activity level is the speaker rank, the score the summed level,
  // hidden is inLobby, and media states hold 1 for a broadcast medium, 0 for
  // any other.
  uint32_t activityLevel = 0;
  uint32_t activityScore = 0;
  bool hidden = false;
  std::map<int32_t, int32_t> mediaStates;

  // The medium is present and, when broadcast is asked, broadcast.
  bool hasMedia(int32_t medium, bool broadcast) const {
    auto it = media.find(medium);
    return it != media.end() && (!broadcast || it->second);
  }
  // The medium is present and, for a non-zero state, in that state.
  bool hasMedia(int32_t medium, int32_t state) const {
    auto it = mediaStates.find(medium);
    return it != mediaStates.end() && (state == 0 || it->second == state);
  }

  // Brings the engines' names in line with the fields.
  void syncEngineFields() {
    activityLevel = static_cast<uint32_t>(speakerRank);
    activityScore = static_cast<uint32_t>(audioLevel);
    hidden = inLobby;
    mediaStates.clear();
    for (const auto& [medium, broadcast] : media) mediaStates[medium] = broadcast ? 1 : 0;
  }
};

}  // namespace gn
