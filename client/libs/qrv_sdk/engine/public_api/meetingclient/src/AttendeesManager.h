// The meeting client's registry of attendees for one meeting: every
// connection by its session id, the connections of one person (those that
// share an audio key) bundled into one attendee, and which attendee the
// application sees for a connection (its bundle when it has one, else the
// connection itself). It turns the attendee events of the attendees
// controller into calls of the bundle-view attendee delegate, translating a
// connection's id to its bundle's where needed. It also tracks who speaks:
// it scores the loudest connections of the voice engine's level samples and,
// on a timer (5 s), elects the active speaker, which the application reads.
//
// Audio keys: 0 no bundle; -1 a connection that belongs to no bundle and is
// not shown. Session id 0 is nobody.
//
// Threads: the session's worker (queries, the speaker switch), the RT path
// through the attendees controller, and the voice engine's agent (level
// samples). Two locks: the attendee lock (reader-writer with an upgradable
// mode) over both maps, and the speaker lock over the speaker fields. The
// speaker lock is never taken while the attendee lock is held; the election
// takes the attendee lock (shared) under the speaker lock. Delegate calls are
// made with the attendee lock held for registry changes, so a delegate must
// not call back into the manager's writing operations.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "meetingclient/Notifications.h"
#include "meetingclient/src/BundledAttendee.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

// The one-shot wait of the speaker election; replaceable so that a test
// drives the election by hand.
class ElectionTimer {
 public:
  virtual ~ElectionTimer() = default;
  // Arms one wait; arming again replaces a pending wait, whose handler then
  // runs with cancelled = true.
  virtual void arm(std::chrono::milliseconds period, std::function<void(bool cancelled)> handler) = 0;
  virtual void cancel() = 0;
};

// The election wait on an event loop.
class AsioElectionTimer : public ElectionTimer {
 public:
  explicit AsioElectionTimer(boost::asio::io_context& io) : m_timer(io) {}
  void arm(std::chrono::milliseconds period, std::function<void(bool cancelled)> handler) override;
  void cancel() override { m_timer.cancel(); }

 private:
  boost::asio::steady_timer m_timer;
};

class AttendeesManager : public MeetingControllerBase, public std::enable_shared_from_this<AttendeesManager> {
 public:
  using Attendee = std::shared_ptr<MeetingAttendee>;
  using Visitor = std::function<bool(const std::shared_ptr<MeetingAttendeeBase>&)>;

  // The election timer runs on the meeting client's event loop.
  explicit AttendeesManager(std::shared_ptr<MeetingClient> meetingClient);
  ~AttendeesManager() override;

  void setElectionTimer(std::unique_ptr<ElectionTimer> timer);

  // --- registry ---
  // Files a copy of the data (a known id is reported left, refreshed and
  // placed again). Always true.
  bool addAttendee(const MeetingAttendee& data);
  // True when the connection was known; onAttendeeLeft is reported anyway.
  bool removeAttendee(types::SessionId id);
  void associateAttendee(types::SessionId id, types::AudioKey key);
  // Forgets every connection and bundle without a report.
  void clear();
  Attendee getAttendee(types::SessionId id) const;
  // The connection's bundle when it has one, else the connection.
  std::shared_ptr<MeetingAttendeeBase> getAbstractAttendee(types::SessionId id) const;
  std::shared_ptr<BundledAttendee> getBundle(types::SessionId id) const;
  int32_t getAttendeesCount(int32_t room) const;
  std::vector<MeetingAttendee> getAttendees(int32_t room) const;
  // In session-id order, each bundle once (at its primary); the lock stays
  // taken (shared) while the visitor runs; false from the visitor stops.
  void queryAbstractAttendees(const types::AttendeeQuery& query, const Visitor& visitor) const;

  // The attendees controller's names for the same operations. add answers
  // whether the id was new.
  Attendee find(types::SessionId id) const { return getAttendee(id); }
  int32_t countAttendees(int32_t room) const { return getAttendeesCount(room); }
  bool add(const std::shared_ptr<MeetingAttendee>& attendee);
  bool remove(types::SessionId id, bool distributedEnd = false) {
    (void)distributedEnd;
    return removeAttendee(id);
  }
  void associate(types::SessionId id, types::AudioKey key) { associateAttendee(id, key); }
  std::shared_ptr<BundledAttendee> findBundle(types::SessionId id) const { return getBundle(id); }
  std::shared_ptr<BundledAttendee> findBundleOf(types::SessionId id) const;
  void onSessionTerminated() { clear(); }
  // Stops the speaker tracking.
  void stop(bool keepTimer, bool flag) {
    (void)keepTimer, (void)flag;
    announceActiveSpeaker(false, false);
  }

  // --- events from the attendees controller, for the bundle view ---
  void onAttendeeMediaChanged(types::SessionId id, uint32_t flags);
  void onAttendeeMuteChanged(types::SessionId id, types::MutePolicy self, types::MutePolicy mute,
                             types::MutePolicy qa, bool muted);
  void onAttendeeHoldChanged(types::SessionId id, bool bySelf, bool byModerator, bool byGroup);
  void onAttendeeQARequestChanged(types::SessionId id, bool on);
  void onAttendeeQATalkChanged(types::SessionId id, bool on);
  void onAttendeeAudioChanged(types::SessionId id, uint32_t level);
  void onAttendeeCustomNameChanged(types::SessionId id, const std::string& name, bool customized);
  void onAttendeeCallingNumberChanged(types::SessionId id, const std::string& number);
  void onAttendeeRoleChanged(types::SessionId id, types::CallRole role);
  void onAttendeeTagsChanged(types::SessionId id, types::CallTags tags);
  void onAttendeeSubconferenceEntered(types::SessionId id, int32_t room);
  void onAttendeeSubconferenceLeft(types::SessionId id, int32_t room);
  void onAttendeeLobbyAdmitted(types::SessionId id);
  void onAttendeeLobbyRejected(types::SessionId id);

  // --- active speaker ---
  void announceActiveSpeaker(bool enabled, bool includeSelf);
  // One level sample of the voice engine.
  void onSpeakerLevels(const std::map<types::SessionId, int32_t>& levels);
  types::SessionId getActiveSpeaker() const;
  // The first count entries of the latest sample's best three; a negative
  // count gives none.
  std::vector<types::SessionId> getActiveSpeakers(int32_t count) const;
  // The speaker scores in the order the connections were first scored.
  std::vector<std::pair<types::SessionId, int32_t>> getSpeakerScores() const;

 private:
  struct Score {
    types::SessionId id;
    int32_t score = 0;
  };

  BundleNotifications* delegate() const;
  // With the attendee lock held exclusively.
  void placeLocked(const Attendee& attendee);
  void reportBundleLocked(const std::shared_ptr<BundledAttendee>& bundle);
  void showAloneLocked(const std::shared_ptr<IMeetingAttendeePrivate>& attendee);
  std::shared_ptr<MeetingAttendeeBase> abstractLocked(types::SessionId id) const;
  // With the speaker lock held exclusively.
  void electLocked();
  void armElection();

  std::map<int32_t, std::shared_ptr<BundledAttendee>> m_bundles;
  std::map<types::SessionId, Attendee> m_attendees;
  mutable boost::upgrade_mutex m_attendeeLock;
  mutable std::shared_mutex m_speakerLock;

  std::vector<Score> m_scores;
  uint8_t m_scoreDecay = 1;
  uint8_t m_topScore = 10;
  uint8_t m_scoreCapacity = 10;
  std::chrono::milliseconds m_electionPeriod{5000};
  types::SessionId m_topSpeakers[3];
  std::unique_ptr<ElectionTimer> m_electionTimer;
  types::SessionId m_activeSpeaker;
  bool m_trackingEnabled = false;
  bool m_includeSelf = false;
};

}  // namespace tb
