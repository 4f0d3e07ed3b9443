// The in-meeting notification summaries against a fake SDK session: the
// opening and later attendee texts, the lobby's admitted and removed
// attendees, the pending Q&A count and the session-state notices, each asked
// for the way the notification queue asks its sources.
#include "meeting/attendee/AttendeeNotifications.h"

#include <set>
#include <string>
#include <vector>

#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceLobbyController.h"
#include "meeting/attendee/QAQueue.h"
#include "meeting/postmeeting/SessionStateSummary.h"
#include "tests/AttendeeFixture.h"

// A name as a sentence of the program holds it: in an isolate of its own.
#define NAMED(name) "\xE2\x81\xA8" name "\xE2\x81\xA9"

namespace attendee_test {
namespace {

using tb::types::CallRole;

// Holds copies of the fields the tests compare, so the values stay readable after the notification
// a source returned has gone.
struct Shown {
  int32_t kind;
  std::string title;
  std::string text;
  bool sound;
};

// Events go in through the fake adaptors, as the SDK would send them, and the manager answers by
// handing sources to the fake notification queue. A test then drains that queue with shown or
// texts. A round is therefore join, some events, one drain; whatever happened since the last drain
// ends up in the next text.
class AttendeeNotificationsTest : public AttendeeTest {
 public:
  // The local attendee 1 (host or not) with the named attendees present.
  void join(bool host, const std::vector<std::pair<uint32_t, const char*>>& present, bool lobbyOn = false) {
    // The role is set before makeManager, because the manager is built from what the session says
    // at that moment.
    sdk->add(1)->setRole(host ? CallRole::Moderator : CallRole::Speaker);
    std::vector<SessionId> ids{SessionId{1}};
    for (const auto& [id, name] : present) {
      person(id, name);
      // The ids keep the order of the row and are not sorted here. The opening row that passes 4,
      // 2, 3 and expects Ann, Bob, Cy relies on that.
      ids.push_back(SessionId{id});
    }
    makeManager(ids, lobbyOn);
    conference->lobby = std::make_shared<Meeting::Attendee::ConferenceLobbyController>(
        nullptr, host, lobbyOn ? tb::types::LobbyMode::wait : tb::types::LobbyMode::off);
    // This comes last, once the manager and the lobby controller are in place. Joins delivered
    // before the meeting runs give no text, as JoinsAreFollowedOnlyOnceTheMeetingIsActive shows.
    Application::App::getMeetingController()->meetingRunningChanged(true);
  }
  // Changes the fake session only and delivers no notice, so the manager is not told of the
  // attendee. Tests use it alone when a departure or a lobby decision must concern somebody whose
  // join was not announced.
  std::shared_ptr<SdkAttendee> person(uint32_t id, const char* name) {
    auto a = sdk->add(id);
    a->setName(name);
    return a;
  }
  // The session entry, with its name and lobby flag, is complete before the notice goes out, so a
  // handler that looks the attendee up finds its final state.
  void joined(uint32_t id, const char* name, bool inLobby = false) {
    person(id, name)->setInLobby(inLobby);
    Application::App::instance().adaptors.bundledAttendee.deliver(
        [id](auto* d) { d->onAttendeeJoined(SessionId{id}); });
  }
  void left(uint32_t id) {
    // The session still answers for the attendee while the notice is made.
    Application::App::instance().adaptors.bundledAttendee.deliver([id](auto* d) { d->onAttendeeLeft(SessionId{id}); });
  }
  template <class F>
  void bundled(F call) {
    Application::App::instance().adaptors.bundledAttendee.deliver(call);
  }
  // Next run of the same table: no manager, no attendees, nothing handed over.
  void reset() {
    // The manager is stopped while the session still has its attendees, and only then are the
    // references and the session emptied. It is null if no manager was made since the last reset.
    if (manager) manager->stop();
    conference->lobby.reset();
    conference->manager.reset();
    manager.reset();
    sdk->attendees.clear();
    // Sources left unasked in this row would otherwise be asked by the next row's first drain and
    // add texts to it.
    notifications->sources.clear();
  }
  // Asks every source handed over since the last call once, in the order
  // first handed over, as the queue does.
  std::vector<Shown> shown() {
    // The list is moved out before asking, so a source handed over during the asking lands in the
    // member for the next call. The clear is needed because a moved-from container is only
    // promised to be valid, not empty.
    auto sources = std::move(notifications->sources);
    notifications->sources.clear();
    return ask(sources);
  }
  // Each distinct source gets a single next call, and a null answer adds nothing. With sources A,
  // B, A the result holds at most one notice from A, then one from B, so several joins reported by
  // one source become one text.
  std::vector<Shown> ask(const std::vector<std::shared_ptr<Notifications::Source>>& sources) {
    std::vector<Shown> out;
    std::set<Notifications::Source*> asked;
    for (const auto& source : sources) {
      if (!asked.insert(source.get()).second) continue;
      if (auto n = source->next()) out.push_back({n->kind, n->title, n->text, n->sound});
    }
    return out;
  }
  // This drains the queue too, so a second call sees only what was handed over after the first.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& s : shown()) out.push_back(s.text);
    return out;
  }
};

using Texts = std::vector<std::string>;

TEST_F(AttendeeNotificationsTest, TheOpeningSummaryNamesThoseAlreadyThereOrWaiting) {
  struct Row {
    const char* label;
    bool host;
    std::vector<std::pair<uint32_t, const char*>> present;
    std::vector<uint32_t> inLobby;
    // Runs after the manager has started but before the first drain, so its events belong to the
    // opening text and not to a later one.
    std::function<void(AttendeeNotificationsTest&)> before;
    Texts texts;
  };
  // Seven others are told as a number, while the row with three lists their names. The lobby rows
  // pin the same change of form with two names against a count of six.
  const std::vector<std::pair<uint32_t, const char*>> seven{{2, "A"}, {3, "B"}, {4, "C"}, {5, "D"},
                                                            {6, "E"}, {7, "F"}, {8, "G"}};
  const Row rows[] = {
      {"three others, in id order", false, {{4, "Cy"}, {2, "Ann"}, {3, "Bob"}}, {}, {},
       {NAMED("Ann") ", " NAMED("Bob") ", " NAMED("Cy") " are in the meeting."}},
      {"one other", false, {{2, "Ann"}}, {}, {}, {NAMED("Ann") " is in the meeting."}},
      {"seven others", false, seven, {}, {}, {"7 participants are in the meeting."}},
      {"alone", false, {}, {}, {}, {}},
      {"host, one waiting", true, {{2, "Ann"}}, {2}, {}, {NAMED("Ann") " is waiting in the Meeting lobby."}},
      {"host, two waiting", true, {{2, "Ann"}, {3, "Bob"}}, {2, 3}, {},
       {NAMED("Ann") ", " NAMED("Bob") " are waiting in the Meeting lobby."}},
      {"host, six waiting", true, {{2, "A"}, {3, "B"}, {4, "C"}, {5, "D"}, {6, "E"}, {7, "F"}}, {2, 3, 4, 5, 6, 7},
       {}, {"6 attendees are waiting in the Meeting lobby."}},
      {"host alone, then a guest waits", true, {}, {},
       [](AttendeeNotificationsTest& t) { t.joined(5, "Second Tester", true); },
       {NAMED("Second Tester") " is waiting in the Meeting lobby."}},
      {"a waiting guest and more gone than came: nobody is counted present", true, {{2, "Ann"}}, {2},
       [](AttendeeNotificationsTest& t) {
         // Attendee 9 exists in the session but was not announced. Ann is waiting, so no other
         // attendee is present, yet one departure is reported; the text must keep just the lobby
         // part and show no count for those present.
         t.person(9, "Unseen");
         t.left(9);
       },
       {NAMED("Ann") " is waiting in the Meeting lobby."}},
      {"more gone than came, nobody waiting: nothing", false, {{2, "Ann"}}, {},
       [](AttendeeNotificationsTest& t) {
         // One other is present and two unannounced attendees leave, which makes 1 - 2, below
         // zero. The expected outcome is no text at all.
         t.person(8, "X");
         t.person(9, "Y");
         t.left(8);
         t.left(9);
       },
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    for (uint32_t id : row.inLobby) person(id, "")->setInLobby(true);
    join(row.host, row.present, true);
    // join calls person again for the same ids, so the lobby flag is set once more on the entries
    // the session holds now.
    for (uint32_t id : row.inLobby) sdk->attendees[id]->setInLobby(true);
    // Rows without events hold an empty std::function, and calling that would throw.
    if (row.before) row.before(*this);
    auto got = shown();
    Texts gotTexts;
    for (const auto& s : got) {
      gotTexts.push_back(s.text);
      EXPECT_EQ(s.kind, Notifications::kindAttendeeList);
      EXPECT_EQ(s.title, "");
      // The opening notice is silent, unlike the host's notice about admitted and removed
      // attendees, which plays a sound.
      EXPECT_FALSE(s.sound);
    }
    // The whole list is compared, so a second, unexpected notice fails the row as well as a wrong
    // text.
    EXPECT_EQ(gotTexts, row.texts);
    reset();
  }
}

TEST_F(AttendeeNotificationsTest, LaterSummariesTellWhoCameWaitedAndWent) {
  struct Row {
    const char* label;
    std::function<void(AttendeeNotificationsTest&)> events;
    Texts texts;
  };
  const Row rows[] = {
      {"two joins and one leave",
       [](AttendeeNotificationsTest& t) {
         t.joined(3, "Bob");
         t.joined(4, "Cy");
         t.left(2);
       },
       {NAMED("Bob") ", " NAMED("Cy") " joined the meeting and " NAMED("Ann") " left the meeting."}},
      {"six joins",
       [](AttendeeNotificationsTest& t) {
         for (uint32_t id = 10; id < 16; ++id) t.joined(id, "P");
       },
       {"6 attendees joined."}},
      {"two joins and four leaves",
       [](AttendeeNotificationsTest& t) {
         // The four are added without a join notice. Had they been announced, they would be told
         // as joined, like Bob in the row where he joins and leaves within one round.
         for (uint32_t id = 10; id < 14; ++id) t.person(id, "Q");
         t.joined(20, "J");
         t.joined(21, "K");
         for (uint32_t id = 10; id < 14; ++id) t.left(id);
       },
       {"2 attendees joined the meeting and 4 attendees left."}},
      {"five join and one leaves",
       [](AttendeeNotificationsTest& t) {
         for (uint32_t id = 10; id < 15; ++id) t.joined(id, "P");
         t.left(2);
       },
       {"5 attendees joined and 1 attendee left the meeting."}},
      {"joined and gone before the next notice counts once, as joined",
       [](AttendeeNotificationsTest& t) {
         // Both events fall into one round. The departure is swallowed and Bob is told only as
         // joined, so one person does not appear in both halves of the sentence.
         t.joined(3, "Bob");
         t.left(3);
       },
       {NAMED("Bob") " joined the meeting."}},
      {"a guest waits while another joins",
       [](AttendeeNotificationsTest& t) {
         t.joined(3, "Bob", true);
         t.joined(4, "Cy");
       },
       {NAMED("Bob") " are waiting in the Meeting lobby and " NAMED("Cy") " joined the meeting."}},
      {"one waits among many: the count without a placeholder",
       [](AttendeeNotificationsTest& t) {
         // One waiting and five joining make six people, so both halves change to counts,
         // including the half with a single person.
         t.joined(3, "Bob", true);
         for (uint32_t id = 10; id < 15; ++id) t.joined(id, "P");
       },
       {"1 attendee is waiting in the Meeting lobby and 5 attendees joined."}},
      {"nothing happened", [](AttendeeNotificationsTest&) {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    join(true, {{2, "Ann"}}, true);
    // Draining the opening text first is what makes the row's events a later summary. Without it
    // Ann and the newcomers would share one opening sentence.
    ASSERT_EQ(texts(), Texts{NAMED("Ann") " is in the meeting."});
    row.events(*this);
    EXPECT_EQ(texts(), row.texts);
    reset();
  }
}

TEST_F(AttendeeNotificationsTest, TheHostIsToldWhoWasLetInOrTurnedAway) {
  join(true, {}, true);
  for (uint32_t id : {2u, 3u, 4u, 5u}) person(id, id == 2 ? "Ann" : "X")->setInLobby(true);
  bundled([](auto* d) { d->onAttendeeLobbyAdmitted(SessionId{2}); });
  // One admitted attendee is named, while three removed ones are counted, so each half picks its
  // own form.
  for (uint32_t id : {3u, 4u, 5u}) bundled([id](auto* d) { d->onAttendeeLobbyRejected(SessionId{id}); });
  auto got = shown();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, NAMED("Ann") " was moved to the meeting and 3 attendees were removed from the Meeting lobby.");
  EXPECT_EQ(got[0].kind, Notifications::kindAttendeeList);
  EXPECT_TRUE(got[0].sound);

  // Rejected, then disconnected: removed once, never "left".
  person(6, "Bob")->setInLobby(true);
  bundled([](auto* d) { d->onAttendeeLobbyRejected(SessionId{6}); });
  left(6);
  EXPECT_EQ(texts(), Texts{NAMED("Bob") " was removed from the Meeting lobby."});
  // The rejection mark does not outlive the attendee: after the departure and the text, the id
  // counts as an ordinary one again.
  EXPECT_FALSE(manager->isRejectedFromLobby(SessionId{6}));

  // Neither 7 nor 8 was added to the session, so there is no name to look up; two admitted
  // attendees are told as a count.
  for (uint32_t id : {7u, 8u}) bundled([id](auto* d) { d->onAttendeeLobbyAdmitted(SessionId{id}); });
  EXPECT_EQ(texts(), Texts{"2 attendees were moved to the meeting."});
}

TEST_F(AttendeeNotificationsTest, AParticipantHearsNothingOfTheLobbyOrTheQuestions) {
  join(false, {{2, "Ann"}});
  // Throws the opening text away, so the final check sees only what the lobby and question events
  // cause.
  shown();
  bundled([](auto* d) { d->onAttendeeLobbyAdmitted(SessionId{3}); });
  bundled([](auto* d) { d->onAttendeeLobbyRejected(SessionId{4}); });
  // A question is really pending when the change notice arrives, so the empty result comes from
  // the participant's role and not from an empty queue.
  manager->qaQueue()->queue = {SessionId{2}};
  bundled([](auto* d) { d->onAttendeeQARequestChanged(SessionId{99}, false); });
  EXPECT_TRUE(shown().empty());
}

TEST_F(AttendeeNotificationsTest, NewsWaitsWhileTheLocalUserIsInTheLobby) {
  sdk->add(1)->setInLobby(true);
  person(2, "Ann");
  person(3, "Bob");
  makeManager({SessionId{1}, SessionId{2}}, true);
  conference->lobby = std::make_shared<Meeting::Attendee::ConferenceLobbyController>(nullptr, false,
                                                                                     tb::types::LobbyMode::wait);
  ASSERT_TRUE(conference->lobby->selfInLobby());
  Application::App::getMeetingController()->meetingRunningChanged(true);
  joined(3, "Bob");
  // A copy is taken before shown empties the list, because the same sources must be asked again
  // after the admission.
  auto held = notifications->sources;
  EXPECT_TRUE(shown().empty());

  Application::App::instance().adaptors.session.deliver([](auto* d) { d->onLobbyAdmitted(); });
  ASSERT_FALSE(conference->lobby->selfInLobby());
  // The sources gave nothing while the user was waiting but kept their news. Bob joined meanwhile,
  // yet he is named with Ann in the opening text, since no opening had been shown.
  auto got = ask(held);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, NAMED("Ann") ", " NAMED("Bob") " are in the meeting.");
}

TEST_F(AttendeeNotificationsTest, JoinsAreFollowedOnlyOnceTheMeetingIsActive) {
  sdk->add(1)->setRole(CallRole::Speaker);
  makeManager({SessionId{1}});
  conference->lobby = std::make_shared<Meeting::Attendee::ConferenceLobbyController>(nullptr, false,
                                                                                     tb::types::LobbyMode::off);
  joined(2, "Ann");
  EXPECT_TRUE(shown().empty());
  Application::App::getMeetingController()->meetingRunningChanged(true);
  joined(3, "Bob");
  // Ann joined before the meeting was running, so she is missing from the opening text as well.
  EXPECT_EQ(texts(), Texts{NAMED("Bob") " is in the meeting."});
  // Stopped: nothing is gathered any more.
  manager->stop();
  joined(4, "Cy");
  EXPECT_TRUE(shown().empty());
}

TEST_F(AttendeeNotificationsTest, TheHostIsToldOfPendingQuestionsWhenTheCountChanges) {
  join(true, {{2, "Ann"}, {3, "Bob"}, {4, "Cy"}});
  shown();
  auto queue = manager->qaQueue();
  struct Row {
    std::vector<uint32_t> queue;
    Texts texts;
  };
  // The rows run in order on one manager without a reset, so each depends on the count before it.
  // Going from 2 to 2 is silent, 2 to 3 is told, 3 to 0 is silent, and a fall from 2 to 1 is told
  // in the singular.
  const Row rows[] = {
      {{2, 3}, {"You have 2 pending questions"}},
      {{2, 3}, {}},
      {{2, 3, 4}, {"You have 3 pending questions"}},
      {{}, {}},
      {{2, 3}, {"You have 2 pending questions"}},
      {{2}, {"You have 1 pending question"}},
  };
  for (const Row& row : rows) {
    queue->queue.clear();
    for (uint32_t id : row.queue) queue->queue.push_back(SessionId{id});
    // An unknown id withdrawing leaves the queue as set.
    bundled([](auto* d) { d->onAttendeeQARequestChanged(SessionId{99}, false); });
    auto got = shown();
    Texts gotTexts;
    for (const auto& s : got) {
      gotTexts.push_back(s.text);
      EXPECT_EQ(s.title, "Q&A Questions");
      EXPECT_TRUE(s.sound);
    }
    EXPECT_EQ(gotTexts, row.texts) << row.queue.size();
  }
}

TEST_F(AttendeeNotificationsTest, SessionStateNoticesSkipHostsAndBreakoutRooms) {
  struct Row {
    const char* label;
    CallRole role;
    // Rows outside a breakout room use -1; 2 places the local user in one.
    int32_t room;
    std::function<void(Meeting::SessionStateSummary&)> change;
    Texts texts;
  };
  auto qa = [](bool on) { return [on](Meeting::SessionStateSummary& s) { s.qaChanged(on); }; };
  // Host mute notices differ from the Q&A ones: the host row here expects its text, while a
  // breakout room silences both kinds.
  auto mute = [](bool on) { return [on](Meeting::SessionStateSummary& s) { s.hostMuteChange(on); }; };
  const Row rows[] = {
      {"Q&A starts", CallRole::Speaker, -1, qa(true), {"Q&A session has started"}},
      {"Q&A ends", CallRole::Speaker, -1, qa(false), {"Q&A session is over"}},
      {"Q&A, host", CallRole::Moderator, -1, qa(true), {}},
      {"Q&A, in a room", CallRole::Speaker, 2, qa(true), {}},
      {"muted", CallRole::Speaker, -1, mute(true), {"You've been muted by host"}},
      {"unmuted, host", CallRole::Moderator, -1, mute(false), {"You have been unmuted by host"}},
      {"muted, in a room", CallRole::Speaker, 2, mute(true), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto self = sdk->add(1);
    self->setRole(row.role);
    self->setSubconferenceRoom(row.room);
    makeManager({SessionId{1}});
    auto summary = std::make_shared<Meeting::SessionStateSummary>();
    row.change(*summary);
    Texts got;
    // The summary is asked directly, without the queue, until it returns null. The loop ends only
    // because a told change is not pending any more.
    while (auto n = summary->next()) {
      got.push_back(n->text);
      EXPECT_EQ(n->kind, Notifications::kindPlain);
      EXPECT_TRUE(n->sound);
    }
    EXPECT_EQ(got, row.texts);
    reset();
  }
  // A pending mute change stays for the call after a Q&A notice.
  auto summary = std::make_shared<Meeting::SessionStateSummary>();
  // Both changes are recorded before the session has a local attendee or a manager exists. The
  // summary has to keep them until next is called.
  summary->qaChanged(true);
  summary->hostMuteChange(true);
  sdk->add(1)->setRole(CallRole::Speaker);
  makeManager({SessionId{1}});
  EXPECT_EQ(summary->next()->text, "Q&A session has started");
  EXPECT_EQ(summary->next()->text, "You've been muted by host");
  EXPECT_EQ(summary->next(), nullptr);
}

}  // namespace
}  // namespace attendee_test
