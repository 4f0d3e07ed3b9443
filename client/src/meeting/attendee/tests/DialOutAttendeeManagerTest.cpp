// The dial-out placeholders on the fake task-list clock: ageing by kind and
// state, the session's and the team client's notifications, and the timer
// that runs exactly while there are entries.
#include "meeting/attendee/DialOutAttendeeManager.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "tests/AttendeeFixture.h"

namespace attendee_test {
namespace {

using Manager = Meeting::Attendee::DialOutAttendeeManager;

// Stands in for the team client in memory: it knows users 7 and 8, and keeps listeners and sent
// invitations for the tests to inspect.
class FakeTeamClient : public Team::InviteClient {
 public:
  void addListener(Team::InviteClientListener* l) override { listeners.insert(l); }
  void removeListener(Team::InviteClientListener* l) override { listeners.erase(l); }
  std::optional<Team::InviteUser> findUser(uint64_t id) override {
    auto it = users.find(id);
    if (it == users.end()) return std::nullopt;
    return it->second;
  }
  std::string sendPersonalInvite(uint64_t id, const std::string& data, int32_t lifetime) override {
    // Each invitation becomes one string of id, data and lifetime, such as "7 meeting 42 30". It
    // is stored before the size is read, so the returned ids start at "invite-1".
    invites.push_back(std::to_string(id) + " " + data + " " + std::to_string(lifetime));
    return "invite-" + std::to_string(invites.size());
  }

  std::set<Team::InviteClientListener*> listeners;
  std::map<uint64_t, Team::InviteUser> users{{7, {7, "Kim", "kim@example.org"}}, {8, {8, "Lee", "lee"}}};
  std::vector<std::string> invites;
};

class DialOutTest : public AttendeeTest {
 protected:
  // Cancels and releases the manager while the fixture is still whole, then lets the base clean
  // up. The check covers a test that made no manager.
  void TearDown() override {
    if (dialouts) dialouts->cancel();
    dialouts.reset();
    AttendeeTest::TearDown();
  }

  std::shared_ptr<Manager> make(Team::InviteClient* client) {
    dialouts = std::make_shared<Manager>(client);
    return dialouts;
  }

  void session(std::function<void(tb::SessionNotificationsNullDelegate*)> call) {
    Application::App::instance().adaptors.session.deliver(call);
  }

  // Returns 0 when there is no such entry, so an expected 0 in the tests means the placeholder has
  // been removed.
  int32_t stateOf(bool pstn, uint64_t id) {
    auto it = dialouts->findDialout(pstn, id);
    return it == dialouts->entries.end() ? 0 : (*it)->state;
  }

  // Declared before the manager, which is given a plain pointer to it, so that it is destroyed
  // after the manager.
  FakeTeamClient team;
  std::shared_ptr<Manager> dialouts;
};

// Needs no fixture or clock, because setState and age are handed the time as an argument.
TEST(DialOutAgeingTest, EntriesAgeByKindStateAndWholeSeconds) {
  // Age is cut to whole seconds and has to exceed the limit: 30999 ms counts as 30 and changes
  // nothing, 31000 ms counts as 31 and does. A team entry first looked at after 61 s goes from
  // ringing straight to expired. A requested cancel expires a failed PSTN entry at once, but
  // leaves a ringing one alone.
  const struct {
    const char* label;
    bool pstn;
    int32_t state;
    bool cancelRequested;
    uint64_t afterMs;
    int32_t expected;
  } cases[] = {
      {"team ringing 30 s", false, Manager::ringing, false, 30999, Manager::ringing},
      {"team ringing past 30 s", false, Manager::ringing, false, 31000, Manager::noAnswer},
      {"team ringing past 60 s", false, Manager::ringing, false, 61000, Manager::expired},
      {"team rejected past 30 s", false, Manager::rejected, false, 31000, Manager::expired},
      {"team expired stays", false, Manager::expired, false, 99000, Manager::expired},
      {"pstn answer never ages", true, Manager::answer, false, 999000, Manager::answer},
      {"pstn ringing never ages", true, Manager::ringing, true, 999000, Manager::ringing},
      {"pstn busy 30 s", true, Manager::busy, false, 30999, Manager::busy},
      {"pstn busy past 30 s", true, Manager::busy, false, 31000, Manager::expired},
      {"pstn failed after a cancel", true, Manager::failed, true, 0, Manager::expired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<Manager::DialOutData> entry;
    if (c.pstn) {
      // The cancel flag exists only on the PSTN type, so it is set before the pointer is moved
      // into the base type that the checks use.
      auto pstn = std::make_unique<Manager::PSTNDialOutData>();
      pstn->cancelRequested = c.cancelRequested;
      entry = std::move(pstn);
    } else {
      entry = std::make_unique<Manager::TeamChatDialOutData>();
    }
    // Starts at 5000 rather than 0, so age has to work with the difference: the 31000 ms rows are
    // checked at 36000.
    entry->setState(c.state, 5000);
    EXPECT_EQ(entry->age(5000 + c.afterMs), c.expected != c.state);
    EXPECT_EQ(entry->state, c.expected);
    if (c.expected != c.state) {
      // A change of state restarts the count, so the next limit runs from this moment and not from
      // the first ring.
      EXPECT_EQ(entry->stateTime, 5000 + c.afterMs);
    }
  }
  Manager::PSTNDialOutData pstn;
  pstn.id = 12;
  Manager::TeamChatDialOutData user;
  user.id = 34;
  // The prefix keeps a phone entry and a user entry apart even when their numeric ids are equal.
  EXPECT_EQ(pstn.textId(), "pstn_12");
  EXPECT_EQ(user.textId(), "user_34");
}

TEST_F(DialOutTest, SdkStatesAndTheTimerLife) {
  make(nullptr);
  int changes = 0;
  boost::signals2::scoped_connection c = dialouts->changed.connect([&] { ++changes; });
  EXPECT_FALSE(dialouts->timerRunning());

  // The notification brings only an id, so the number and the keep flag have to be in place before
  // it is delivered.
  dialouts->pendingPstnNumber = "+1 555 0100";
  dialouts->pendingPstnKeep = true;
  session([](auto* d) { d->onDialoutCreated(SessionId{41}); });
  ASSERT_EQ(dialouts->entries.size(), 1u);
  EXPECT_EQ(dialouts->entries[0]->name, "+1 555 0100");
  EXPECT_TRUE(dialouts->timerRunning());  // the first entry starts it
  // This test makes no attendee manager, so the single task in the list is the dial-out timer.
  EXPECT_EQ(list().size(), 1u);

  // Mapping of the SDK's dial-out states.
  const std::pair<int32_t, int32_t> mapping[] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}, {5, 4}, {8, 5},
                                                 {6, 6}, {7, 6}, {9, 6}, {2, 2}};
  // Several SDK states share one entry state: 4 and 5 give 4, while 6, 7 and 9 give 6. State 3 is
  // left out because it removes the entry. The closing 2 puts the call back to answered for the
  // next step.
  for (const auto& [sdkState, state] : mapping) {
    // The init-capture copies the value, since before C++20 a lambda cannot capture a structured
    // binding directly.
    session([s = sdkState](auto* d) { d->onDialoutStateChanged(SessionId{41}, tb::types::DialoutState(s)); });
    EXPECT_EQ(stateOf(true, 41), state) << sdkState;
  }
  // An answered call stays through the timer passes.
  runFor(3500);
  EXPECT_EQ(stateOf(true, 41), Manager::answer);
  // State 3: the callee joined. The placeholder goes at once (it never
  // reads "Call ended"), and with the last entry the timer stops.
  const int before = changes;
  session([](auto* d) { d->onDialoutStateChanged(SessionId{41}, tb::types::DialoutState::Confirm); });
  EXPECT_TRUE(dialouts->entries.empty());
  EXPECT_GT(changes, before);
  EXPECT_FALSE(dialouts->timerRunning());
  // The running flag drops at once, but the task list is given a moment of clock time before it is
  // expected to be empty.
  runFor(200);
  EXPECT_EQ(list().size(), 0u);

  // A new dial-out without the keep flag drops earlier ones not kept.
  session([](auto* d) { d->onDialoutCreated(SessionId{42}); });  // kept (pending flag still set)
  dialouts->pendingPstnKeep = false;
  session([](auto* d) { d->onDialoutCreated(SessionId{43}); });
  session([](auto* d) { d->onDialoutCreated(SessionId{44}); });
  std::vector<uint64_t> ids;
  for (const auto& e : dialouts->entries) ids.push_back(e->id);
  // The keep flag is fixed for each entry when it is created. 42 was created with it and survives
  // both later calls; 43 was created without it and goes when 44 arrives.
  EXPECT_EQ(ids, (std::vector<uint64_t>{42, 44}));
  EXPECT_TRUE(dialouts->timerRunning());
  EXPECT_GT(changes, 10);

  // An unknown id changes nothing.
  qrv_test::ScopedCapture log;
  EXPECT_FALSE(dialouts->cancelPstnDialout(99));
  EXPECT_TRUE(log->contains("[dialout] Cannot find PSTN dialout by ID: 99"));
}

TEST_F(DialOutTest, CancellingAPstnDialOut) {
  make(nullptr);
  session([](auto* d) { d->onDialoutCreated(SessionId{50}); });
  // Set before 51 arrives, because a new dial-out without the flag would drop earlier entries that
  // are not kept, and 50 is still needed.
  dialouts->pendingPstnKeep = true;
  session([](auto* d) { d->onDialoutCreated(SessionId{51}); });
  session([](auto* d) { d->onDialoutStateChanged(SessionId{51}, tb::types::DialoutState::Busy); });

  // Finished: removed at once. Ringing: the session drops it, and it
  // expires once the session reports the end.
  EXPECT_TRUE(dialouts->cancelPstnDialout(51));
  EXPECT_EQ(stateOf(true, 51), 0);
  EXPECT_TRUE(dialouts->cancelPstnDialout(50));
  // Only the ringing call reaches the session; 51 was already busy and is removed locally.
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"dropDialout 50"}));
  runFor(3500);
  // The request alone does not end the entry: it goes on ringing through the timer passes until
  // the session answers.
  EXPECT_EQ(stateOf(true, 50), Manager::ringing);
  session([](auto* d) { d->onDialoutStateChanged(SessionId{50}, tb::types::DialoutState::Cancel); });
  runFor(3500);
  // Gone within 3.5 s instead of after 30 s, because the earlier request lets the ended call
  // expire without the usual wait.
  EXPECT_TRUE(dialouts->entries.empty());
}

TEST_F(DialOutTest, TeamChatDialOutsFollowTheTeamClient) {
  {
    qrv_test::ScopedCapture log;
    make(nullptr)->createTeamChatDialouts({7}, "join");
    EXPECT_TRUE(log->contains("[dialout] No team client intance available"));
    EXPECT_TRUE(dialouts->entries.empty());
    dialouts->cancel();
  }
  make(&team);
  EXPECT_EQ(team.listeners.count(dialouts.get()), 1u);
  qrv_test::ScopedCapture log;
  // The unknown id stands in the middle to show that it is skipped without stopping the invitation
  // for 8.
  dialouts->createTeamChatDialouts({7, 9, 8}, "meeting 42");
  EXPECT_TRUE(log->contains("[dialout] No team user found for id=9"));
  ASSERT_EQ(dialouts->entries.size(), 2u);
  // The cast is valid because both entries came from the team path, and entries keep the order of
  // the ids. The reference holds only while this entry exists.
  auto& kim = static_cast<Manager::TeamChatDialOutData&>(*dialouts->entries[0]);
  EXPECT_EQ(kim.name, "Kim");
  EXPECT_EQ(kim.detail, "kim@example.org");
  EXPECT_EQ(kim.inviteId, "invite-1");
  EXPECT_EQ(team.invites, (std::vector<std::string>{"7 meeting 42 30", "8 meeting 42 30"}));

  // Invitation outcomes, then a rejected user invited again rings again.
  auto* listener = static_cast<Team::InviteClientListener*>(dialouts.get());
  // The second argument decides the outcome: 3 keeps the entry as rejected, while 4, used for user
  // 8 below, removes it at once.
  listener->onTeamClientPersonalInviteRemoved(7, 3);
  EXPECT_EQ(stateOf(false, 7), Manager::rejected);
  listener->onTeamClientPersonalInviteRemoved(8, 4);
  EXPECT_EQ(stateOf(false, 8), 0);
  dialouts->createTeamChatDialouts({7}, "ignored");
  EXPECT_EQ(stateOf(false, 7), Manager::ringing);
  // The repeated invitation carries the data of the first call, not the text passed this time.
  EXPECT_EQ(team.invites.back(), "7 meeting 42 30");
  listener->onTeamChatUserRejected("chat", 7, 2);  // another kind: ignored
  EXPECT_EQ(stateOf(false, 7), Manager::ringing);
  listener->onTeamChatUserRejected("chat", 7, 1);
  EXPECT_EQ(stateOf(false, 7), Manager::rejected);

  // Ringing with no answer: "no_answer" after 30 s, then expired and removed.
  dialouts->createTeamChatDialouts({7}, "");
  runFor(35000);
  // 35 s is past the 30 s limit but short of 60 s, so the entry is marked and still listed. The
  // second 35 s outlasts the wait that began with the new state.
  EXPECT_EQ(stateOf(false, 7), Manager::noAnswer);
  runFor(35000);
  EXPECT_TRUE(dialouts->entries.empty());
  EXPECT_FALSE(dialouts->timerRunning());

  listener->onTeamClientGone();
  // User 8 is still known to the fake, so the empty list shows that the manager no longer uses the
  // client after being told it has gone.
  dialouts->createTeamChatDialouts({8}, "x");
  EXPECT_TRUE(dialouts->entries.empty());
}

}  // namespace
}  // namespace attendee_test
