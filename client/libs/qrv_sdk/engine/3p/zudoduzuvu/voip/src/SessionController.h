// The session's roster keeper, in the least form the session and the client
// need until the roster itself is built: it records what it is told and
// knows no participant.
//
// Threads: the VoIP service's loop.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gn {

class VoIPSession;

class SessionController {
 public:
  explicit SessionController(VoIPSession* session) : m_session(session) {}

  void processText(const std::string& text, int32_t source) { m_texts.emplace_back(text, source); }
  void setCallState(int32_t state) { m_callStates.push_back(state); }
  void setLocalMediaState(int32_t media, int32_t mode, int32_t state) {
    (void)media, (void)mode, (void)state;
  }
  void updateAudioLevels(const std::map<uint32_t, uint32_t>& levels) { m_levelUpdates.push_back(levels); }
  void addForbidden(uint32_t id) { m_forbidden.push_back(id); }

  // The subconference of a known participant.
  std::optional<int64_t> participantSubconference(uint32_t id) const {
    (void)id;
    return std::nullopt;
  }
  // The first participant of the subconference that broadcasts its screen,
  // 0 when none does.
  uint32_t screenBroadcaster(int64_t subconference) const {
    (void)subconference;
    return 0;
  }

  VoIPSession* session() const { return m_session; }
  const std::vector<std::pair<std::string, int32_t>>& texts() const { return m_texts; }
  const std::vector<int32_t>& callStates() const { return m_callStates; }
  const std::vector<std::map<uint32_t, uint32_t>>& levelUpdates() const { return m_levelUpdates; }
  const std::vector<uint32_t>& forbidden() const { return m_forbidden; }

 private:
  VoIPSession* m_session;
  std::vector<std::pair<std::string, int32_t>> m_texts;
  std::vector<int32_t> m_callStates;
  std::vector<std::map<uint32_t, uint32_t>> m_levelUpdates;
  std::vector<uint32_t> m_forbidden;
};

}  // namespace gn
