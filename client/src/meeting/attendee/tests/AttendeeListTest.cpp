// The attendee panel's models over a fake active-speaker manager: the
// filtered list with its lobby headers, speaker rows and dial-out rows; the
// Q&A list over the speaking queue; and the small companions (the arrival
// list, the known-id set, the proposed presenter, the lobby headers).
#include "meeting/attendee/AttendeeList.h"

#include <string>
#include <vector>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "qrv_test/LogCapture.h"
#include "meeting/attendee/AttendeeIdList.h"
#include "meeting/attendee/DialOutAttendeeManager.h"
#include "meeting/attendee/KnownAttendeeIds.h"
#include "meeting/attendee/LobbyHeader.h"
#include "meeting/attendee/QAList.h"
#include "meeting/attendee/QAQueue.h"
#include "tests/AttendeeFixture.h"
#include "tests/SpeakerFixture.h"

namespace attendee_test {
namespace {

using Meeting::Attendee::AttendeeKey;
using Meeting::Attendee::AttendeeList;
using Meeting::Attendee::AttendeeListFilter;
using Meeting::Attendee::DialOutAttendeeManager;

// Key of an ordinary attendee row: kind 0, then the session id. The tests below expect kind 1 for
// a PSTN dial-out, 2 for a team chat dial-out and 3 for a lobby header, so the same number can
// occur in two kinds without clashing.
AttendeeKey row(uint64_t id) { return {0, id}; }

// Tests call start() first, then fill the fakes, then build the list from the running manager.
// Writing to a fake's fields signals nothing by itself, so a change made after an update() needs a
// notification or another trigger before the rows follow it.
class AttendeeListTest : public AttendeeTest {
 protected:
  // The local attendee 1, with that role and room, in a running manager.
  void start(CallRole role, int32_t room = -1) {
    // The role and room are set before makeManager(), so the manager finds them when it is built.
    auto self = sdk->add(1);
    self->setRole(role);
    self->setSubconferenceRoom(room);
    // The fixture and the session share one fake, so what a test later adds to it is what the list
    // reads.
    sdk->speakers = speakers;
    makeManager();
  }

  // Called before the list is built, because the lobby tests ask for lobbyLayout() straight after
  // construction.
  void lobby(bool localHost) {
    conference->lobby = std::make_shared<Meeting::Attendee::ConferenceLobbyController>(nullptr, localHost,
                                                                                       tb::types::LobbyMode::wait);
  }

  // Pushes the entry straight into the dial-out entries without a signal. Add entries before the
  // list's first update(); later ones need refresh(), which does cause a rebuild.
  void dialOut(bool pstn, uint64_t id, const std::string& name) {
    std::shared_ptr<DialOutAttendeeManager::DialOutData> entry;
    if (pstn)
      entry = std::make_shared<DialOutAttendeeManager::PSTNDialOutData>();
    else
      entry = std::make_shared<DialOutAttendeeManager::TeamChatDialOutData>();
    entry->id = id;
    entry->name = name;
    manager->dialOutManager()->entries.push_back(entry);
  }

  // Reads the rows in display order, headers and dial-outs included, so a comparison checks order
  // as well as content.
  std::vector<AttendeeKey> rowsOf(const Meeting::Attendee::IAttendeeList& list) {
    std::vector<AttendeeKey> rows;
    for (int32_t i = 0; i < list.rowCount(); ++i) rows.push_back(list.itemAt(static_cast<uint32_t>(i)));
    return rows;
  }

  std::shared_ptr<FakeSpeakers> speakers = std::make_shared<FakeSpeakers>();
};

TEST_F(AttendeeListTest, SearchTextMatchesEitherIdentifierWithoutCaseThenDialOuts) {
  start(CallRole::Moderator);
  speakers->add(1, "Me");
  speakers->add(2, "Joanna");
  speakers->add(3, "ANNA");
  speakers->add(4, "Bob", "Ann Smith");
  speakers->add(5, "Carl", "carl@example.org");
  dialOut(true, 70, "+1 555 0100");
  dialOut(false, 80, "Annika");

  auto list = std::make_shared<AttendeeList>(manager);
  // A new list counts as changed: its first update() rebuilds and returns true even though no
  // notification has arrived.
  ASSERT_TRUE(list->update());
  // Without a filter, the attendees come first in the order they were added, and the dial-out rows
  // follow them.
  EXPECT_EQ(rowsOf(*list), (std::vector<AttendeeKey>{row(1), row(2), row(3), row(4), row(5), {1, 70}, {2, 80}}));
  EXPECT_EQ(list->totalCount(), 7);

  AttendeeListFilter filter;
  filter.name = "ann";
  filter.inRoom = false;  // not the attendee list's business
  list->setFilter(filter);
  // setFilter() alone is enough to make the next update() rebuild.
  ASSERT_TRUE(list->update());
  // "ann" is found inside "Joanna", in "ANNA" despite the case, in Bob's second identifier "Ann
  // Smith" and in the dial-out name "Annika". "Me", "Carl" and the phone number don't contain it.
  EXPECT_EQ(rowsOf(*list), (std::vector<AttendeeKey>{row(2), row(3), row(4), {2, 80}}));
  EXPECT_EQ(list->totalCount(), 7);  // the total ignores the filter
  // Four rows have indexes 0 to 3, so 4 is one past the end and gives an empty key instead of
  // failing.
  EXPECT_EQ(list->itemAt(4), AttendeeKey{});
  // Headers are looked up by their number, 0 for waiting and 1 for in meeting, not by row index,
  // so 2 names none.
  EXPECT_FALSE(list->lobbyHeader(2));
}

TEST_F(AttendeeListTest, RoomFilterAppliesToParticipantsInsideARoom) {
  // In room 2 a participant sees only itself and attendee 3. A host in the same room sees
  // everybody, and so does a participant in the main conference, including those who are in rooms.
  const struct {
    const char* label;
    CallRole role;
    int32_t room;
    std::vector<AttendeeKey> rows;
  } cases[] = {
      {"participant in room 2", CallRole::Speaker, 2, {row(1), row(3)}},
      {"host in room 2", CallRole::Moderator, 2, {row(1), row(2), row(3), row(4)}},
      {"participant in the main conference", CallRole::Speaker, -1, {row(1), row(2), row(3), row(4)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    start(c.role, c.room);
    // The fake speaker manager lives through all the cases, so the attendees of the case before
    // must go first.
    speakers->attendees.clear();
    // The list filters on the room in the speaker manager's data, so the local attendee's room is
    // given here as well as to the session in start().
    speakers->add(1, "Me").room = c.room;
    speakers->add(2, "Main").room = -1;
    speakers->add(3, "Two").room = 2;
    speakers->add(4, "Three").room = 3;
    auto list = std::make_shared<AttendeeList>(manager);
    ASSERT_TRUE(list->update());
    EXPECT_EQ(rowsOf(*list), c.rows);
    // Each case builds its own manager. The list goes before that manager is stopped, and the
    // session is emptied so that start() can add attendee 1 with the next role and room.
    list.reset();
    manager->stop();
    sdk->attendees.clear();
  }
}

TEST_F(AttendeeListTest, LobbyLayoutGroupsWaitingAttendeesUnderHeaders) {
  start(CallRole::Moderator);
  lobby(true);
  speakers->add(1, "Me");
  speakers->add(2, "Waiting").inLobby = true;
  speakers->add(3, "Inside");
  dialOut(true, 70, "+1 555");

  auto list = std::make_shared<AttendeeList>(manager);
  EXPECT_TRUE(list->lobbyLayout());
  ASSERT_TRUE(list->update());
  const AttendeeKey waitingHeader{3, 0};
  const AttendeeKey inMeetingHeader{3, 1};
  // Waiting attendees come first under header 0, the others under header 1, and the dial-out row
  // stays last.
  EXPECT_EQ(rowsOf(*list),
            (std::vector<AttendeeKey>{waitingHeader, row(2), inMeetingHeader, row(1), row(3), {1, 70}}));
  EXPECT_EQ(list->lobbyHeader(0)->count, 1);
  // The two are attendees 1 and 3; the dial-out row below them isn't counted.
  EXPECT_EQ(list->lobbyHeader(1)->count, 2);

  // Collapsed, the waiting header stays with its count.
  EXPECT_TRUE(list->toggleHeader(0));
  ASSERT_TRUE(list->update());
  // Only attendee 2, the row under the collapsed header, disappears; the in-meeting group is
  // untouched.
  EXPECT_EQ(rowsOf(*list), (std::vector<AttendeeKey>{waitingHeader, inMeetingHeader, row(1), row(3), {1, 70}}));
  EXPECT_FALSE(list->lobbyHeader(0)->isExpanded);
  EXPECT_EQ(list->lobbyHeader(0)->count, 1);

  // Nobody waiting: no headers, whatever the headers' expansion.
  list->toggleHeader(1);
  // Index 1 is the second attendee added, the one with id 2. This write signals nothing; toggling
  // header 1 just before is what makes the next update() rebuild.
  speakers->attendees[1].inLobby = false;
  ASSERT_TRUE(list->update());
  // Both headers are collapsed by now, yet all three attendees are listed: expansion counts only
  // while the headers are shown.
  EXPECT_EQ(rowsOf(*list), (std::vector<AttendeeKey>{row(1), row(2), row(3), {1, 70}}));
}

TEST_F(AttendeeListTest, AParticipantSeesNobodyWaitingButItself) {
  start(CallRole::Speaker);
  lobby(false);
  speakers->add(1, "Me").inLobby = true;
  speakers->add(2, "Waiting").inLobby = true;
  speakers->add(3, "Inside");
  auto list = std::make_shared<AttendeeList>(manager);
  // The layout with headers is for the local host; here the lobby controller is made for somebody
  // who isn't one.
  EXPECT_FALSE(list->lobbyLayout());
  ASSERT_TRUE(list->update());
  // Attendee 1 is waiting too but stays listed because it is the local one. Attendee 2 is left out
  // altogether, not moved under a header.
  EXPECT_EQ(rowsOf(*list), (std::vector<AttendeeKey>{row(1), row(3)}));
}

TEST_F(AttendeeListTest, ActiveSpeakerRowsAreTheFirstThreeSpeakersByLevelBucket) {
  start(CallRole::Moderator);
  // A speaker state of 0 means silent. The level decides the bucket that the rows are sorted by.
  auto speaker = [](uint32_t id, const char* name, int32_t state, uint32_t level) {
    tb::meeting::MeetingAttendeeData a;
    a.sessionId = SessionId{id};
    a.primaryIdentifier = name;
    a.speakerState = state;
    a.speakerLevel = level;
    return a;
  };
  // Speaker rows come from the gallery and not from the attendees that add() fills, so this test
  // needs no add().
  speakers->gallery = {speaker(10, "Ann", 2, 9), speaker(11, "Quiet", 0, 0), speaker(12, "Zed", 1, 2),
                       speaker(13, "Loud", 2, 12), speaker(14, "Dee", 2, 5), speaker(15, "Eve", 1, 1)};
  auto list = std::make_shared<AttendeeList>(manager);
  AttendeeListFilter filter;
  // With all switched off, the list shows active speakers instead of every attendee.
  filter.all = false;
  list->setFilter(filter);
  ASSERT_TRUE(list->update());
  // Picked in order: Ann (bucket 3), Zed (1), Loud (4); Quiet is silent.
  EXPECT_EQ(rowsOf(*list), (std::vector<AttendeeKey>{row(12), row(10), row(13)}));

  // Equal buckets go by primary identifier.
  speakers->gallery = {speaker(20, "Bea", 2, 4), speaker(21, "Abe", 2, 6)};
  // Replacing the gallery isn't noticed by itself. This call marks the list as changed, which it
  // does only while the list shows speakers; the next test checks that it has no effect when all
  // are shown.
  speakers->sink->onActiveSpeakersChanged({});
  ASSERT_TRUE(list->update());
  // Levels 4 and 6 fall into the same bucket, so Abe comes before Bea despite being later in the
  // gallery and louder.
  EXPECT_EQ(rowsOf(*list), (std::vector<AttendeeKey>{row(21), row(20)}));
}

TEST_F(AttendeeListTest, OnlyRelevantNotificationsRebuild) {
  start(CallRole::Moderator);
  speakers->add(1, "Me");
  auto list = std::make_shared<AttendeeList>(manager);
  // The list makes itself the speaker manager's sink on construction. The cast picks the base that
  // the sink pointer refers to, so that the two addresses can be compared.
  EXPECT_EQ(speakers->sink, static_cast<tb::ActiveSpeakerNotifications*>(list.get()));
  EXPECT_TRUE(list->update());
  EXPECT_FALSE(list->update());

  auto& attendees = Application::App::instance().adaptors.bundledAttendee;
  auto& session = Application::App::instance().adaptors.session;
  // The cases run in order on one list, so each must leave it with no change pending.
  const struct {
    const char* label;
    std::function<void()> notify;
    bool rebuilds;
  } cases[] = {
      {"joined", [&] { attendees.deliver([](auto* d) { d->onAttendeeJoined(SessionId{5}); }); }, true},
      {"speaking", [&] { attendees.deliver([](auto* d) { d->onAttendeeAudioChanged(SessionId{5}, 3); }); }, true},
      {"admitted", [&] { attendees.deliver([](auto* d) { d->onAttendeeLobbyAdmitted(SessionId{5}); }); }, true},
      {"reaction without a reaction filter",
       [&] { attendees.deliver([](auto* d) { d->onAttendeeReaction(SessionId{5}, tb::types::ReactionType{2}); }); },
       false},
      {"show-attendees attribute",
       [&] { session.deliver([](auto* d) { d->onConferenceAttributeChanged(tb::meeting::Attribute(0xF01, 1, "1")); }); },
       true},
      {"another attribute",
       [&] { session.deliver([](auto* d) { d->onConferenceAttributeChanged(tb::meeting::Attribute(3, 1, "1")); }); },
       false},
      {"speakers changed while showing all", [&] { speakers->sink->onActiveSpeakersChanged({}); }, false},
      {"the speaker manager reports a change", [&] { speakers->changedOnce = true; }, true},
      {"a dial-out change", [&] { manager->dialOutManager()->refresh(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.notify();
    EXPECT_EQ(list->update(), c.rebuilds);
    // The first update() has used up the change, so a second one without news must not rebuild.
    EXPECT_FALSE(list->update());
  }

  // Gone, the list is no sink and no listener.
  auto* address = list.get();
  // Only the address is kept, to look up the subscription once the list is gone. Destroying the
  // list must clear both the sink and the subscription.
  list.reset();
  EXPECT_EQ(speakers->sink, nullptr);
  EXPECT_FALSE(attendees.isSubscribed(address));
}

TEST_F(AttendeeListTest, QAListMirrorsTheSpeakingQueue) {
  start(CallRole::Moderator);
  sdk->add(5)->setQARequest(true);
  sdk->add(6)->setQARequest(true);
  sdk->add(7);
  // Asked for once 5 and 6 have their requests, the queue starts with both, in that order; 7 has
  // none and stays out.
  auto queue = manager->qaQueue();
  auto list = std::make_shared<Meeting::Attendee::QAList>(manager);
  AttendeeListFilter filter;
  filter.name = "nobody";
  list->setFilter(filter);  // never filtered
  ASSERT_TRUE(list->update());
  // No attendee is called "nobody", so a filter that applied would have left no rows.
  EXPECT_EQ(rowsOf(*list), (std::vector<AttendeeKey>{row(5), row(6)}));
  EXPECT_FALSE(list->update());

  // Through the application's adaptor: a repeated request keeps its place
  // but still signals; a new one queues last; one leaving drops out.
  auto& adaptor = Application::App::instance().adaptors.bundledAttendee;
  adaptor.deliver([](auto* d) { d->onAttendeeQARequestChanged(SessionId{5}, true); });
  EXPECT_TRUE(list->update());
  adaptor.deliver([](auto* d) { d->onAttendeeQARequestChanged(SessionId{7}, true); });
  // With 7 queued last the order is 5, 6, 7, and the departure takes out 5. Both changes are
  // handled by the single update() that follows.
  adaptor.deliver([](auto* d) { d->onAttendeeLeft(SessionId{5}); });
  ASSERT_TRUE(list->update());
  EXPECT_EQ(rowsOf(*list), (std::vector<AttendeeKey>{row(6), row(7)}));
  EXPECT_EQ(list->totalCount(), 2);

  // Leaving without being queued signals nothing.
  adaptor.deliver([](auto* d) { d->onAttendeeLeft(SessionId{9}); });
  EXPECT_FALSE(list->update());
}

TEST(AttendeeCompanionsTest, ArrivalListKeepsRepeatsAndDropsTheFirstOnDeparture) {
  Meeting::Attendee::AttendeeIdList list;
  auto& adaptor = Application::App::instance().adaptors.bundledAttendee;
  // The list subscribes itself on construction, so it needs no manager.
  EXPECT_TRUE(adaptor.isSubscribed(&list));
  for (uint32_t id : {5u, 7u, 5u}) adaptor.deliver([id](auto* d) { d->onAttendeeJoined(SessionId{id}); });
  adaptor.deliver([](auto* d) { d->onAttendeeLeft(SessionId{5}); });
  adaptor.deliver([](auto* d) { d->onAttendeeLeft(SessionId{9}); });
  // The joins give 5, 7, 5. The departure of 5 removes only the first entry, which leaves 7, 5,
  // and the unknown 9 changes nothing.
  EXPECT_EQ(list.ids, (std::vector<SessionId>{SessionId{7}, SessionId{5}}));
}

TEST(AttendeeCompanionsTest, KnownIdRemovalsBeforeATurnPostOneFlush) {
  Application::MessageWindow window;
  auto known = std::make_shared<Meeting::Attendee::KnownAttendeeIds>();
  known->addAll({1, 2, 3, 4});
  known->remove(1);
  known->remove(2);
  known->remove(9);  // unknown: ignored
  known->remove(3);
  EXPECT_EQ(known->known.size(), 4u);  // nothing applied before the turn
  EXPECT_TRUE(known->flushPosted);
  // The references are this test's and the flush's. A flush for each of the three known removals
  // would have made the count 4.
  EXPECT_EQ(known.use_count(), 2);  // one posted flush holds the set
  // The quit is posted behind the flush, so the loop runs the flush first and then returns instead
  // of waiting for more.
  Application::postQuitMessage(0);
  Application::runMessageLoop();
  EXPECT_EQ(known->known, (std::set<uint32_t>{4}));
  EXPECT_TRUE(known->pending.empty());
  EXPECT_FALSE(known->flushPosted);
  // Once run, the flush has let go of the set, so it no longer keeps it alive.
  EXPECT_EQ(known.use_count(), 1);
}

TEST(AttendeeCompanionsTest, LobbyHeadersNameTheirRowsAndRefuseToBeDropped) {
  // The first argument chooses the header: true gives the waiting one with id 0, false the
  // in-meeting one with id 1.
  Meeting::Attendee::LobbyHeader waiting(true, true);
  Meeting::Attendee::LobbyHeader inMeeting(false, true);
  EXPECT_EQ(waiting.key(), (AttendeeKey{3, 0}));
  EXPECT_EQ(inMeeting.key(), (AttendeeKey{3, 1}));
  EXPECT_EQ(waiting.title(), "Meeting lobby");
  EXPECT_EQ(inMeeting.primaryIdentifier(), "In-meeting list");
  EXPECT_FALSE(waiting.isAttendee());
  qrv_test::ScopedCapture log;
  waiting.drop();
  EXPECT_TRUE(log->contains("Cannot drop lobby header item !"));
}

TEST_F(AttendeeListTest, ProposedPresenterIsMarkedUntilTheProposalEnds) {
  start(CallRole::Moderator);
  sdk->add(2);
  sdk->add(3);
  std::vector<std::string> events;
  // Declared after events, the connection is cut before the vector that its slot writes to is
  // destroyed.
  boost::signals2::scoped_connection c = manager->attendeeChanged.connect(
      [&](SessionId id, Meeting::Attendee::ChangedReason reason) {
        events.push_back(std::to_string(id.value) + ":" + std::to_string(static_cast<int>(reason)));
      });
  auto& adaptor = Application::App::instance().adaptors.screenSharing;
  adaptor.deliver([](auto* d) { d->onPresenterProposed(SessionId{2}); });
  auto two = manager->findBySessionId(SessionId{2});
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->proposed);
  // A second proposal first clears the first attendee.
  adaptor.deliver([](auto* d) { d->onPresenterProposed(SessionId{3}); });
  EXPECT_FALSE(two->proposed);
  EXPECT_TRUE(manager->findBySessionId(SessionId{3})->proposed);
  // Marking and clearing use the same reason, 11. The order shows that attendee 2 is cleared
  // before 3 is marked.
  EXPECT_EQ(events, (std::vector<std::string>{"2:11", "2:11", "3:11"}));

  // Some of these carry a session id and some don't, yet each must clear whoever is proposed at
  // the time.
  const std::function<void(tb::ScreenSharingNotifications*)> ends[] = {
      [](auto* d) { d->onPresenterProposalFailed(1); },
      [](auto* d) { d->onPresenterProposalTimeout(SessionId{3}); },
      [](auto* d) { d->onOwnProposalTimeout(); },
      [](auto* d) { d->onPresenterProposalCancelled(SessionId{3}); },
      [](auto* d) { d->onPresenterProposalEnded(SessionId{3}); },
      [](auto* d) { d->onProposedPresenterDropped(SessionId{3}); },
      [](auto* d) { d->onPresentingStarted(); },
      [](auto* d) { d->onScreenSharingMediaStarted(); },
  };
  for (const auto& end : ends) {
    // The end before has cleared the mark, so each round proposes attendee 3 again, then drops the
    // event this causes so that only the clearing is compared.
    adaptor.deliver([](auto* d) { d->onPresenterProposed(SessionId{3}); });
    events.clear();
    adaptor.deliver(end);
    EXPECT_FALSE(manager->findBySessionId(SessionId{3})->proposed);
    EXPECT_EQ(events, (std::vector<std::string>{"3:11"}));
    // A clear with nobody proposed tells nobody.
    events.clear();
    adaptor.deliver(end);
    EXPECT_TRUE(events.empty());
  }

  qrv_test::ScopedCapture log;
  // The session has no attendee 9, so there is nobody to mark, and the manager logs the id.
  adaptor.deliver([](auto* d) { d->onPresenterProposed(SessionId{9}); });
  EXPECT_TRUE(log->contains("[attendee] Missing proposed attendee: 9"));
}

}  // namespace
}  // namespace attendee_test
