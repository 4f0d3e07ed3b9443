// The attendees manager on a meeting client: the bundle view it reports,
// its queries, and the speaker tracking fed through the voice controller.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AttendeeRecorder.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/VoIPController.h"

namespace attendees_manager_test {

using tb::types::AudioKey;
using tb::types::CallRole;
using tb::types::MutePolicy;
using tb::types::SessionId;
using Lines = std::vector<std::string>;

// An election wait that the test ends by hand.
class ManualTimer : public tb::ElectionTimer {
 public:
  // A wait that is still pending hears true, meaning cancelled, before the new handler takes its
  // place. The period is only stored, for the test to read; no clock runs here.
  void arm(std::chrono::milliseconds period, std::function<void(bool)> handler) override {
    if (m_handler) m_handler(true);  // the replaced wait
    m_period = period;
    m_handler = std::move(handler);
  }
  // The slot is emptied before the handler is called, so the handler sees an unarmed timer and a
  // second cancel() does nothing.
  void cancel() override {
    if (auto h = std::exchange(m_handler, nullptr)) h(true);
  }
  bool armed() const { return m_handler != nullptr; }
  // Ends the wait as if the period had passed: the handler gets false. It may arm the timer again
  // from inside this call; since the slot is already empty, arm() does not cancel the running
  // handler and the new wait stays.
  void expire() {
    if (auto h = std::exchange(m_handler, nullptr)) h(false);
  }
  std::chrono::milliseconds m_period{0};
  std::function<void(bool)> m_handler;
};

// Writes to the same journal as the attendee recorders under the prefix "V:", so one test can pick
// out the voice reports or compare the order across delegates.
class VoIPJournal : public tb::IVoIPNotificationsDelegate {
 public:
  explicit VoIPJournal(qrv_test::Journal& j) : j(j) {}
  void onAudioLevels(unsigned a, unsigned b) override { add("levels", a, b); }
  void onVolumeLevels(int a, int b) override { add("volumes", a, b); }
  void onPlayoutCheckLevel(int d, unsigned l, bool f) override {
    j.add("V:playout(" + std::to_string(d) + "," + std::to_string(l) + "," + std::to_string(f) + ")");
  }
  void onRecordCheckLevel(int d, unsigned l) override { add("record", d, l); }
  void onAudioTimeout(bool busy) override { j.add("V:timeout(" + std::to_string(busy) + ")"); }
  void onAudioNotice(int v) override { j.add("V:notice(" + std::to_string(v) + ")"); }
  // Two type parameters let signed and unsigned arguments be mixed in one call, as
  // onRecordCheckLevel() does; bools are converted to 0 or 1 where they are written.
  template <class A, class B>
  void add(const char* name, A a, B b) {
    j.add(std::string("V:") + name + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  qrv_test::Journal& j;
};

// The three recorders share delegates.journal, which the base fixture provides, and tests tell
// them apart by prefix. Changes to the manager go through onLoop(), and since() then reads what
// they caused.
class AttendeesManagerTest : public qrv_test::MeetingFixture {
 protected:
  // The delegates are installed only after the connection is up, and mark() comes last, so
  // whatever the journal received during the setup is not seen by the first since() of a test.
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();  // own id 7
    onLoop([&] {
      client->setAttendeeNotificationsDelegate(&attendees);
      client->setBundledAttendeeNotificationsDelegate(&bundled);
      client->setVoIPNotificationsDelegate(&voipJournal);
      manager = client->getAttendeesManager();
      auto owned = std::make_unique<ManualTimer>();
      // The manager owns the timer from here on. The raw pointer is kept so that the test can end
      // a wait by hand, and it is valid only as long as the manager keeps this timer.
      timer = owned.get();
      manager->setElectionTimer(std::move(owned));
    });
    mark();
  }
  // The test's own share of the manager is given up before the base fixture takes the client down.
  void TearDown() override {
    manager.reset();
    MeetingFixture::TearDown();
  }
  // Builds an attendee with the fields the tests vary and fixed values for the rest. A positive
  // key shared by two records puts them into one bundle, while 0 leaves a connection on its own;
  // the identity is derived from the id, for example id20.
  tb::MeetingAttendee record(uint32_t id, int32_t key, int32_t kind = 0, uint32_t media = 1) {
    tb::MeetingAttendee a(SessionId{id}, "Ann", CallRole::Speaker, AudioKey{key}, kind, media, "", "id" + std::to_string(id),
                          1, false, MutePolicy::None, MutePolicy::None, MutePolicy::None, 0, 0);
    return a;
  }
  void add(const tb::MeetingAttendee& a) {
    onLoop([&] { manager->addAttendee(a); });
  }
  void mark() { m_from = delegates.journal.events.size(); }
  // The bundle view's calls since the last mark (and the VoIP delegate's).
  Lines since(const char* prefix = "B:") {
    Lines out;
    auto& e = delegates.journal.events;
    for (size_t i = m_from; i < e.size(); ++i)
      if (e[i].rfind(prefix, 0) == 0) out.push_back(e[i]);
    mark();
    return out;
  }
  qrv_test::AttendeeRecorder attendees{delegates.journal, "A:"};
  qrv_test::BundledRecorder bundled{delegates.journal, "B:"};
  VoIPJournal voipJournal{delegates.journal};
  std::shared_ptr<tb::AttendeesManager> manager;
  ManualTimer* timer = nullptr;
  // Index of the first journal entry not yet read; it equals the journal's size after each mark().
  size_t m_from = 0;
};

// The steps build on each other and must stay in this order. For key 50, id 9 joins without media,
// then id 10 brings audio: id 10 vanishes from the view and the bundle, shown as 9, reports media
// 1. When 10 is dropped the media falls back to 0.
TEST_F(AttendeesManagerTest, ConnectionsAreShownOnTheirOwnOrThroughTheirBundle) {
  struct Step {
    const char* label;
    std::function<void()> change;
    Lines bundleView;
  } steps[] = {
      {"key 0", [&] { add(record(7, 0)); }, {"B:joined(7)"}},
      {"again", [&] { add(record(7, 0)); }, {"B:left(7)", "B:joined(7)"}},
      {"key -1", [&] { add(record(8, -1)); }, {"B:joined(8)", "B:left(8)"}},
      {"new key", [&] { add(record(9, 50, 0, 0)); }, {"B:joined(9)"}},
      {"same key, not primary",
       [&] { add(record(10, 50, 2, 1)); },
       {"B:joined(10)", "B:left(10)", "B:media(9,1)", "B:mute(9,000,0)", "B:qaRequest(9,0)", "B:qaTalk(9,0)"}},
      {"a member dropped",
       [&] { manager->removeAttendee(SessionId{10}); },
       {"B:media(9,0)", "B:mute(9,000,0)", "B:qaRequest(9,0)", "B:qaTalk(9,0)", "B:left(10)"}},
      {"a telephone leg", [&] { add(record(11, 50, 2, 1)); },
       {"B:joined(11)", "B:left(11)", "B:media(9,1)", "B:mute(9,000,0)", "B:qaRequest(9,0)", "B:qaTalk(9,0)"}},
      // Without its primary the bundle goes; its audio member shows alone.
      {"the primary dropped",
       [&] { manager->removeAttendee(SessionId{9}); },
       {"B:joined(11)", "B:qaRequest(11,0)", "B:qaTalk(11,0)", "B:left(9)"}},
      {"unknown dropped", [&] { manager->removeAttendee(SessionId{99}); }, {"B:left(99)"}},
  };
  // Each step is compared on its own, since since() also moves the mark. Steps that call add()
  // nest one onLoop() in another, so onLoop() has to cope with being called from the loop.
  for (const auto& s : steps) {
    onLoop(s.change);
    EXPECT_EQ(since(), s.bundleView) << s.label;
  }
  // The bundle view was told that 8 left, yet the manager still holds the attendee: leaving the
  // view is not the same as being removed.
  EXPECT_TRUE(manager->getAttendee(SessionId{8}));
  EXPECT_FALSE(manager->getBundle(SessionId{11}));
  // With its bundle gone, id 11 is its own abstract attendee, the same object and not a copy.
  EXPECT_EQ(manager->getAbstractAttendee(SessionId{11}), manager->getAttendee(SessionId{11}));
}

// Compares what an event carries with what the bundle view reports. For media the view gets the
// stored state and not the argument: 20 has 1 and 21 has 4, so an event with 3 is reported as 5
// for both. Only the unknown id 99 passes its 3 through.
TEST_F(AttendeesManagerTest, EventsOfABundledConnectionReachTheBundleView) {
  add(record(20, 60, 2, 1));   // telephone leg
  add(record(21, 60, 0, 4));   // computer: the bundle's face
  add(record(22, 0, 0, 1));    // on its own
  auto phone = manager->getAttendee(SessionId{20});
  // Drops the lines of the three joins so that the first step starts clean.
  since();
  phone->setMuted(true);
  phone->setSelfMutePolicy(MutePolicy::Strict);
  phone->setHeldByGroup(true);
  struct Step {
    const char* label;
    std::function<void()> event;
    Lines bundleView;
  } steps[] = {
      {"media", [&] { manager->onAttendeeMediaChanged(SessionId{20}, 3); }, {"B:media(20,5)", "B:media(21,5)"}},
      {"media alone", [&] { manager->onAttendeeMediaChanged(SessionId{22}, 3); }, {"B:media(22,1)"}},
      {"media unknown", [&] { manager->onAttendeeMediaChanged(SessionId{99}, 3); }, {"B:media(99,3)"}},
      {"mute", [&] { manager->onAttendeeMuteChanged(SessionId{20}, MutePolicy::None, MutePolicy::None,
                                                   MutePolicy::None, false); },
       {"B:mute(21,100,1)"}},
      {"mute alone", [&] { manager->onAttendeeMuteChanged(SessionId{22}, MutePolicy::Relaxed, MutePolicy::None,
                                                         MutePolicy::None, true); },
       {"B:mute(22,200,1)"}},
      {"hold", [&] { manager->onAttendeeHoldChanged(SessionId{20}, true, false, false); },
       {"B:hold(20,100)", "B:hold(21,101)"}},
      {"qa request", [&] { manager->onAttendeeQARequestChanged(SessionId{20}, true); }, {"B:qaRequest(21,1)"}},
      {"qa talk alone", [&] { manager->onAttendeeQATalkChanged(SessionId{22}, true); }, {"B:qaTalk(22,1)"}},
      {"speaking", [&] { manager->onAttendeeAudioChanged(SessionId{20}, 33); }, {"B:audio(21,33)"}},
      {"role", [&] { manager->onAttendeeRoleChanged(SessionId{20}, CallRole::Moderator); }, {"B:role(20,1)"}},
  };
  for (const auto& s : steps) {
    // Mute, Q&A and speaking events of 20 appear under the face 21 alone, media and hold under
    // both ids, and the role only under 20 itself.
    onLoop(s.event);
    EXPECT_EQ(since(), s.bundleView) << s.label;
  }
  // Speaking is passed to the bundle's primary.
  EXPECT_EQ(manager->getAttendee(SessionId{21})->getSpeakerLevel(), 33u);
}

// Five connections cover the kinds that queries can leave out: a bundle of two, a player, a
// console and an attendee in room 2.
TEST_F(AttendeesManagerTest, CountsListsAndQueriesByRoomAndKind) {
  add(record(20, 60, 2, 1));
  add(record(21, 60, 0, 4));
  tb::MeetingAttendee recPlayer(SessionId{30}, "RecPlayer", CallRole::Speaker, AudioKey{0}, 1, 0, "", "", 0, false,
                                MutePolicy::None, MutePolicy::None, MutePolicy::None, 0, 0);
  add(recPlayer);
  tb::MeetingAttendee console(SessionId{31}, "Desk", CallRole::Moderator, AudioKey{0}, 1, 0, "Moderator-Console", "",
                              0, false, MutePolicy::None, MutePolicy::None, MutePolicy::None, 0, 0);
  add(console);
  auto roomed = record(40, 0);
  roomed.setSubconferenceRoom(2);
  add(roomed);

  // Counts are per connection, so both members of the bundle count. Room -2 stands for all rooms,
  // and -1 leaves out id 40, which sits in room 2.
  EXPECT_EQ(manager->getAttendeesCount(-2), 5);
  EXPECT_EQ(manager->getAttendeesCount(-1), 4);
  EXPECT_EQ(manager->getAttendeesCount(2), 1);
  auto inRoom = manager->getAttendees(2);
  ASSERT_EQ(inRoom.size(), 1u);
  EXPECT_EQ(inRoom[0].getSessionId(), SessionId{40});

  // Collects the visited ids in order. The visitor returns true to go on, so with stopAfter 2 it
  // returns false at the second id and the visit ends there.
  auto visit = [&](tb::types::AttendeeQuery q, size_t stopAfter = 100) {
    std::vector<uint32_t> ids;
    manager->queryAbstractAttendees(q, [&](const std::shared_ptr<tb::MeetingAttendeeBase>& a) {
      ids.push_back(a->getSessionId().value);
      return ids.size() < stopAfter;
    });
    return ids;
  };
  // The bundle {20, 21} is visited once, as its face 21.
  EXPECT_EQ(visit({0, -2, false, true, true}), (std::vector<uint32_t>{21, 30, 40}));
  // Compared with the query before, the third field set to true lets the console 31 in.
  EXPECT_EQ(visit({0, -2, true, true, true}), (std::vector<uint32_t>{21, 30, 31, 40}));
  // The fourth field set to false leaves out the player 30 and keeps the console.
  EXPECT_EQ(visit({0, -2, true, false, true}), (std::vector<uint32_t>{21, 31, 40}));
  // The fifth field set to false removes both 30 and 31, although the two fields before it would
  // admit them.
  EXPECT_EQ(visit({0, -2, true, true, false}), (std::vector<uint32_t>{21, 40}));
  EXPECT_EQ(visit({0, -1, false, true, true}), (std::vector<uint32_t>{21, 30}));
  EXPECT_EQ(visit({0, -2, true, true, true}, 2), (std::vector<uint32_t>{21, 30}));

  // Holding this reference across clear() shows that the object survives but is marked as no
  // longer alive.
  auto kept = manager->getAttendee(SessionId{20});
  mark();
  onLoop([&] { manager->clear(); });
  EXPECT_FALSE(kept->isAlive());
  EXPECT_EQ(manager->getAttendeesCount(-2), 0);
  // Clearing is silent for the bundle view: no left line is written for anyone.
  EXPECT_TRUE(since().empty());
}

// Feeds the voice controller in its role as the audio engine's agent and checks both routes out of
// it: speaker levels go through the attendees manager, the other reports to the VoIP delegate.
TEST_F(AttendeesManagerTest, SpeechReportsMarkTheSpeakerForBothDelegates) {
  add(record(7, 0));
  auto agent = voip().getAudioEngine()->agent();
  ASSERT_EQ(agent, client->getVoIPController().get());  // installed as the engine's agent
  onLoop([&] { agent->onSpeaker(7, 40); });
  EXPECT_EQ(since("A:"), Lines{"A:audio(7,40)"});
  auto own = manager->getAttendee(SessionId{7});
  EXPECT_TRUE(own->isSpeaking());
  EXPECT_EQ(own->getSpeakerLevel(), 40u);
  // The per-connection delegate hears first.
  onLoop([&] { agent->onSpeaker(7, 41); });
  // Reads the journal directly because since() filters by one prefix and would lose the order
  // between "A:" and "B:".
  auto& e = delegates.journal.events;
  EXPECT_EQ(Lines(e.end() - 2, e.end()), (Lines{"A:audio(7,41)", "B:audio(7,41)"}));
  mark();
  // An id without an attendee must write nothing under any prefix, hence the empty filter.
  onLoop([&] { agent->onSpeaker(99, 40); });
  EXPECT_TRUE(since("").empty());

  // The other reports reach the VoIP delegate unchanged; voice flags nobody.
  onLoop([&] {
    agent->onPlayoutDeviceCheck(1, 12, false);
    agent->onPlayoutDeviceCheck(1, 0, true);
    agent->onRecordDeviceCheck(2, 9);
    agent->onSpeechLevels(3, 4);
    agent->onDeviceVolumes(50, 60);
    agent->onAudioEvent(1);
    agent->onAudioNotice(5);
    agent->onVoiceFlags(true, false);
  });
  // Eight reports leave seven lines, as the voice flags write none.
  EXPECT_EQ(since("V:"), (Lines{"V:playout(1,12,0)", "V:playout(1,0,1)", "V:record(2,9)", "V:levels(3,4)",
                                "V:volumes(50,60)", "V:timeout(1)", "V:notice(5)"}));
}

// Each sample gives its loudest speaker a score of 10 and takes one from every other entry, and
// the timer then elects from these scores. Apart from them the manager keeps the best three
// attendees of the last sample, which getActiveSpeakers() returns.
TEST_F(AttendeesManagerTest, LevelSamplesScoreAndTheTimerElects) {
  for (uint32_t id : {3, 4, 5, 7}) add(record(id, 0));
  auto agent = client->getVoIPController();
  // The map is ordered by id, so at equal levels the lowest id comes first.
  auto sample = [&](std::map<uint32_t, uint32_t> levels) { onLoop([&] { agent->onSpeakers(levels); }); };
  using Scores = std::vector<std::pair<SessionId, int32_t>>;

  sample({{3, 50}, {4, 50}});  // not tracking yet
  EXPECT_TRUE(manager->getSpeakerScores().empty());
  onLoop([&] { manager->announceActiveSpeaker(true, false); });
  EXPECT_EQ(timer->m_period, std::chrono::milliseconds(5000));
  ASSERT_TRUE(timer->armed());

  // Equal levels: the earlier id is the loudest.
  sample({{3, 50}, {4, 50}});
  EXPECT_EQ(manager->getSpeakerScores(), (Scores{{SessionId{3}, 10}}));
  // Ties among the best three go to the later id; unknown ids never count.
  sample({{3, 50}, {4, 60}, {5, 60}, {6, 90}});
  // Id 6 is the loudest at 90 but no attendee, so the list starts with 5 and 4, equal at 60, and
  // ends with 3 at 50.
  EXPECT_EQ(manager->getActiveSpeakers(2), (std::vector<SessionId>{SessionId{5}, SessionId{4}}));
  EXPECT_EQ(manager->getActiveSpeakers(5), (std::vector<SessionId>{SessionId{5}, SessionId{4}, SessionId{3}}));
  EXPECT_TRUE(manager->getActiveSpeakers(-1).empty());
  EXPECT_EQ(manager->getActiveSpeakers(0).size(), 0u);
  sample({{4, 10}});
  // The last sample alone counts here. It named one speaker, so the other two of the three places
  // hold id 0; asking for five still gives three.
  EXPECT_EQ(manager->getActiveSpeakers(5), (std::vector<SessionId>{SessionId{4}, SessionId{0}, SessionId{0}}));

  onLoop([&] { timer->expire(); });
  // Scores are now 4 with 10, 6 with 9 and 3 with 8, so 4 wins.
  EXPECT_EQ(manager->getActiveSpeaker(), SessionId{4});
  EXPECT_TRUE(timer->armed());  // every period again

  // Eleven loudest in a row leave ten entries: the oldest lowest goes.
  for (uint32_t id = 100; id < 111; ++id) sample({{id, 70}});
  auto scores = manager->getSpeakerScores();
  ASSERT_EQ(scores.size(), 10u);
  // Id 101 got 10 and then lost one for each of the nine samples after it, which leaves 1. Entries
  // keep the order in which they came, so it stands first and 110 last. Scores are kept for
  // unknown ids too.
  EXPECT_EQ(scores.front(), (std::pair<SessionId, int32_t>{SessionId{101}, 1}));
  EXPECT_EQ(scores.back(), (std::pair<SessionId, int32_t>{SessionId{110}, 10}));
  // None of them is an attendee: the election finds nobody.
  onLoop([&] { timer->expire(); });
  EXPECT_EQ(manager->getActiveSpeaker(), SessionId{0});

  // Off: the wait ends, the scores and the active speaker are forgotten;
  // the best three of the last sample stay.
  sample({{5, 20}});
  // The election that found nobody has armed the timer again, otherwise there would be no wait to
  // end here.
  onLoop([&] { timer->expire(); });
  EXPECT_EQ(manager->getActiveSpeaker(), SessionId{5});
  onLoop([&] { manager->announceActiveSpeaker(false, false); });
  EXPECT_FALSE(timer->armed());
  EXPECT_TRUE(manager->getSpeakerScores().empty());
  EXPECT_EQ(manager->getActiveSpeaker(), SessionId{0});
  EXPECT_EQ(manager->getActiveSpeakers(1), std::vector<SessionId>{SessionId{5}});
}

// Shows that a score of 0 can still win when no better entry is an attendee, and that the own id 7
// is passed over unless the second argument of announceActiveSpeaker() is true.
TEST_F(AttendeesManagerTest, ElectionTakesScoreZeroAndSkipsItselfUnlessIncluded) {
  for (uint32_t id : {3, 7}) add(record(id, 0));
  auto agent = client->getVoIPController();
  auto sample = [&](std::map<uint32_t, uint32_t> levels) { onLoop([&] { agent->onSpeakers(levels); }); };
  struct Case {
    uint32_t speaker;
    bool includeSelf;
    uint32_t elected;
  } cases[] = {{3, false, 3}, {7, false, 0}, {7, true, 7}};
  for (const auto& c : cases) {
    onLoop([&] { manager->announceActiveSpeaker(true, c.includeSelf); });
    sample({{c.speaker, 50}});
    // Ten samples of someone who is no attendee bring the score to 0.
    for (int i = 0; i < 10; ++i) sample({{99, 50}});
    // The speaker starts at 10 and loses one in each of the ten samples. Id 99 now holds the top
    // score of 10, but the election has to look past it.
    EXPECT_EQ(manager->getSpeakerScores().front(), (std::pair<SessionId, int32_t>{SessionId{c.speaker}, 0}));
    onLoop([&] { timer->expire(); });
    EXPECT_EQ(manager->getActiveSpeaker(), SessionId{c.elected}) << c.speaker << c.includeSelf;
    // Switching off forgets the scores, so each case starts from an empty list.
    onLoop([&] { manager->announceActiveSpeaker(false, false); });
  }

  // Dropping the active speaker elects again at once.
  onLoop([&] { manager->announceActiveSpeaker(true, true); });
  sample({{3, 50}});
  // Now 7 has 10 and 3 has 9, so 7 is elected first and 3 is the next in line once 7 is removed.
  sample({{7, 50}});
  onLoop([&] { timer->expire(); });
  EXPECT_EQ(manager->getActiveSpeaker(), SessionId{7});
  // No timer is expired after this; the removal itself triggers the election.
  onLoop([&] { manager->removeAttendee(SessionId{7}); });
  EXPECT_EQ(manager->getActiveSpeaker(), SessionId{3});
}

}  // namespace attendees_manager_test
