// The active-speaker election on a manual microsecond clock, over real SDK
// attendee objects whose announcement time the test sets.
#include "meetingclient/src/ActiveSpeakerManagerImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "meetingclient/src/APIAdapter.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/MeetingAttendeeData.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace active_speaker_manager_test {

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using tb::ActiveSpeakerManagerImpl;
using tb::types::CallRole;
using tb::types::SessionId;

const ptime kNow(boost::gregorian::date(2026, 3, 1), boost::posix_time::hours(12));

class Speaker : public tb::MeetingAttendee {
 public:
  Speaker(uint32_t id, std::string name) : MeetingAttendee(SessionId{id}), name_(std::move(name)) {}
  std::string getDisplayName() const override { return name_; }
  ptime getSpeakingSince() const override { return since_; }
  // Announced as speaking secondsAgo before the test's now.
  void announce(int secondsAgo) {
    setSpeaking(3);
    since_ = kNow - seconds(secondsAgo);
  }
  int speakerState() const { return getSpeakerState(); }

 private:
  std::string name_;
  ptime since_;  // not a date-time: never announced
};

class FakeSession : public ActiveSpeakerManagerImpl::Delegate {
 public:
  SessionId getSelfId() override { return selfId; }
  int32_t getSelfRole() override { return selfRole; }
  bool isShowAttendees() override { return showAttendees; }
  bool setAttendeeSpeakerState(SessionId id, int32_t state) override {
    if (auto a = getAttendee(id)) a->setActiveSpeakerState(state);
    return true;
  }
  tb::meeting::ActiveSpeakerManager::AttendeeHandle getAttendee(SessionId id) override {
    auto it = attendees.find(id.value);
    return it == attendees.end() ? nullptr : it->second;
  }

  std::shared_ptr<Speaker> add(uint32_t id, const std::string& name) {
    auto a = std::make_shared<Speaker>(id, name);
    attendees[id] = a;
    return a;
  }

  SessionId selfId{1};
  int32_t selfRole = 2;
  bool showAttendees = true;
  std::map<uint32_t, std::shared_ptr<Speaker>> attendees;
};

class Sink : public tb::ActiveSpeakerNotifications {
 public:
  void onActiveSpeakersChanged(const std::vector<SessionId>& ids) override { changed.push_back(ids); }
  void onSpeakingStateChanged(const std::map<unsigned, SessionId>& places) override { moved.push_back(places); }
  std::vector<std::vector<SessionId>> changed;
  std::vector<std::map<unsigned, SessionId>> moved;
};

class ActiveSpeakerManagerTest : public ::testing::Test {
 protected:
  ActiveSpeakerManagerTest()
      : session(std::make_shared<FakeSession>()), manager(session, [] { return kNow; }) {
    manager.setNotifications(&sink);
  }

  std::shared_ptr<Speaker> join(uint32_t id, const std::string& name) {
    auto a = session->add(id, name);
    manager.onAttendeeJoined(SessionId{id});
    return a;
  }

  std::vector<uint32_t> order() {
    std::vector<uint32_t> ids;
    for (const auto& a : manager.getAttendees()) ids.push_back(a.getSessionId().value);
    return ids;
  }

  std::shared_ptr<FakeSession> session;
  ActiveSpeakerManagerImpl manager;
  Sink sink;
};

TEST_F(ActiveSpeakerManagerTest, AgesStatesByTimeSinceLastAnnouncement) {
  struct Case {
    const char* label;
    int announcedSecondsAgo;  // -1: never announced
    int stateBefore;
    bool muted;
    int stateAfter;
  };
  const std::vector<Case> cases = {
      {"2 s ago becomes active", 2, 2, false, 1},
      {"1 s ago stays announced", 1, 2, false, 2},
      {"30 s ago keeps its state", 30, 1, false, 1},
      {"31 s ago becomes inactive", 31, 1, false, 0},
      {"61 s ago is inactive", 61, 2, false, 0},
      {"never announced is silent", -1, 1, false, 0},
      {"muted just now is inactive", 0, 2, true, 0},
      {"muted in the active window is inactive", 5, 1, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    manager.clear();
    session->attendees.clear();
    auto a = join(7, "Ann");
    if (c.announcedSecondsAgo >= 0) a->announce(c.announcedSecondsAgo);
    a->setActiveSpeakerState(c.stateBefore);
    a->setMuted(c.muted);
    manager.updateActiveSpeakers(false);
    EXPECT_EQ(a->speakerState(), c.stateAfter);
  }
}

TEST_F(ActiveSpeakerManagerTest, MutedAttendeeIsNeverAGalleryCandidate) {
  auto loud = join(2, "Bob");
  auto muted = join(3, "Cy");
  loud->announce(3);
  muted->announce(3);
  muted->setMuted(true);
  EXPECT_TRUE(manager.updateActiveSpeakers(true));
  auto gallery = manager.getGallerySpeakers();
  ASSERT_EQ(gallery.size(), 1u);
  EXPECT_EQ(gallery[0].getSessionId(), (SessionId{2}));
  ASSERT_EQ(sink.changed.size(), 1u);
  EXPECT_EQ(sink.changed[0], (std::vector<SessionId>{SessionId{2}, SessionId{3}}));
}

TEST_F(ActiveSpeakerManagerTest, PlacesShrinkWhenMoreThanManyAreTracked) {
  for (uint32_t id = 1; id <= 10; ++id) join(id, "N" + std::to_string(id));
  EXPECT_EQ(manager.getSpeakerPlaces(), 10u);
  join(11, "N11");
  EXPECT_EQ(manager.getSpeakerPlaces(), 6u);
}

TEST_F(ActiveSpeakerManagerTest, OrdersSelfFirstThenRolesThenNamesWithoutCase) {
  auto host = join(2, "zed");
  host->setRole(CallRole::Moderator);
  auto panelist = join(3, "Yan");
  panelist->setRole(CallRole::Moderator);
  panelist->setTags({tb::types::CallTags::Panelist});
  auto cohost = join(4, "Xi");
  cohost->setRole(CallRole::Moderator);
  cohost->setTags({tb::types::CallTags::CoHost | tb::types::CallTags::Panelist});
  join(5, "bob");
  join(6, "Carl");
  join(7, "anna");
  join(8, "\xC3\x89mile");  // a byte from 0x80 sorts before ASCII
  auto self = join(1, "Walt");
  self->setSelf(true);
  EXPECT_TRUE(manager.isDirty());
  manager.updateActiveSpeakers(false);
  EXPECT_FALSE(manager.isDirty());
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 2, 4, 3, 8, 7, 5, 6}));
}

TEST_F(ActiveSpeakerManagerTest, AnnouncedAttendeeTakesAQuietPlaceOrTheOldestSpeakersPlace) {
  manager.setSpeakerPlaces(2, 2);
  auto a = join(1, "A");
  auto b = join(2, "B");
  auto c = join(3, "C");
  auto d = join(4, "D");
  a->setSelf(true);
  manager.updateActiveSpeakers(false);  // sorts; nobody speaks yet
  sink = Sink();

  // C speaks: the first quiet place (0) is taken; A moves to C's position.
  c->announce(0);
  EXPECT_TRUE(manager.updateActiveSpeakers(false));
  EXPECT_EQ(order(), (std::vector<uint32_t>{3, 2, 1, 4}));
  ASSERT_EQ(sink.moved.size(), 1u);
  EXPECT_EQ(sink.moved[0], (std::map<unsigned, SessionId>{{0, SessionId{3}}}));
  EXPECT_EQ(a->speakerState(), 1);  // moved out of a speaker place

  // Both places busy: D replaces the one announced longest ago (B).
  b->announce(10);
  c->announce(5);
  d->announce(0);
  sink = Sink();
  manager.updateActiveSpeakers(false);
  EXPECT_EQ(order(), (std::vector<uint32_t>{3, 4, 1, 2}));
  ASSERT_EQ(sink.moved.size(), 1u);
  EXPECT_EQ(sink.moved[0], (std::map<unsigned, SessionId>{{1, SessionId{4}}}));
}

TEST_F(ActiveSpeakerManagerTest, GalleryKeepsTheFirstFiveCandidates) {
  std::vector<std::shared_ptr<Speaker>> all;
  for (uint32_t id = 1; id <= 7; ++id) {
    all.push_back(join(id, std::string(1, static_cast<char>('A' + id - 1))));
    all.back()->announce(3);
  }
  manager.updateActiveSpeakers(true);
  auto gallery = manager.getGallerySpeakers();
  ASSERT_EQ(gallery.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(gallery[i].getSessionId(), (SessionId{i + 1}));
}

TEST_F(ActiveSpeakerManagerTest, QuietUpdateReportsNothing) {
  join(1, "A");
  join(2, "B");
  manager.updateActiveSpeakers(false);
  sink = Sink();
  EXPECT_FALSE(manager.updateActiveSpeakers(false));
  EXPECT_TRUE(sink.changed.empty());
  EXPECT_TRUE(sink.moved.empty());
}

TEST_F(ActiveSpeakerManagerTest, TrackingFollowsEligibility) {
  session->showAttendees = false;
  auto self = join(1, "Me");
  auto other = join(2, "Other");
  auto bundled = join(3, "Phone");
  bundled->setConnectionKind(2);
  bundled->setAudioKey({4});
  EXPECT_EQ(order(), (std::vector<uint32_t>{1}));  // others hidden from a participant
  EXPECT_FALSE(manager.isTracked(SessionId{2}));
  EXPECT_FALSE(manager.isTracked(SessionId{99}));

  other->setMediaFlags(8);  // presenting makes it visible
  EXPECT_TRUE(manager.isTracked(SessionId{2}));
  session->selfRole = 1;  // a host sees everybody but bundled calls
  EXPECT_FALSE(manager.isTracked(SessionId{3}));

  // A refresh of an attendee that is no longer eligible stops tracking it.
  session->selfRole = 2;
  other->setMediaFlags(0);
  manager.refreshAttendee(SessionId{2});
  session->showAttendees = true;
  EXPECT_EQ(manager.getAttendees().size(), 1u);  // 2 left, 3 bundled
  manager.refreshAttendeeAndReorder(SessionId{2});
  EXPECT_EQ(manager.getAttendees().size(), 2u);
  EXPECT_TRUE(manager.isDirty());
}

TEST_F(ActiveSpeakerManagerTest, LeavingRemovesTheAttendeeOrADeadOne) {
  join(1, "A");
  auto b = join(2, "B");
  join(3, "C");
  manager.updateActiveSpeakers(false);
  manager.onAttendeeLeft(SessionId{42});  // nobody matches: nothing changes
  EXPECT_FALSE(manager.isDirty());
  EXPECT_EQ(manager.getAttendees().size(), 3u);

  b->alive = false;  // the first dead entry goes in place of an unknown id
  manager.onAttendeeLeft(SessionId{42});
  EXPECT_TRUE(manager.isDirty());
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 3}));
}

TEST_F(ActiveSpeakerManagerTest, UpdateAttendeesAgesAndShowsOnlyTrackedIds) {
  auto a = join(1, "A");
  auto b = join(2, "B");
  a->announce(2);
  b->announce(40);
  b->setActiveSpeakerState(1);
  std::vector<std::pair<uint32_t, int>> seen;
  manager.updateAttendees({SessionId{2}, SessionId{9}, SessionId{1}}, [&](const tb::meeting::MeetingAttendeeData& x) {
    seen.emplace_back(x.getSessionId().value, x.getSpeakerState());
  });
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int>>{{2, 0}, {1, 1}}));
  EXPECT_THROW(manager.updateAttendees({SessionId{1}}, {}), std::bad_function_call);
}

// The adapter over a session proxy whose session object is gone: neutral
// answers, and setting a state still reports success.
TEST(APIAdapter, AnswersNeutrallyWithoutASession) {
  auto session = std::make_shared<tb::MeetingClientSession>();
  tb::meeting::MeetingSessionProxy proxy(nullptr, session);
  session.reset();
  tb::meeting::APIAdapter adapter(proxy.attendeeFeature());
  EXPECT_EQ(adapter.getSelfId(), SessionId{});
  EXPECT_EQ(adapter.getSelfRole(), 0);
  EXPECT_FALSE(adapter.isShowAttendees());
  EXPECT_TRUE(adapter.setAttendeeSpeakerState(SessionId{5}, 1));
  EXPECT_EQ(adapter.getAttendee(SessionId{5}), nullptr);
  auto manager = proxy.activeSpeakerManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager, proxy.activeSpeakerManager());
  manager->onAttendeeJoined(SessionId{5});  // unresolvable: not added
  EXPECT_TRUE(manager->getAttendees().empty());
}

}  // namespace active_speaker_manager_test
