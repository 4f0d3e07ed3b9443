/*
 * Calls the attendees controller's notification handlers on the client's loop and compares what
 * two delegates hear with expected journal text. Both delegates write into one journal, the
 * attendee side with "A:" and the bundled side with "B:", so the order between them is checked as
 * well as the content. The fixture connects the client, installs the delegates and joins one
 * attendee, then marks the journal so that a test sees only its own events. Later cases look at
 * the commands sent and at whether the call is still active, because some notifications mute the
 * user's bundle or end the call.
 */
#include "AttendeeRecorder.h"
#include "meetingclient/src/AttendeeIdentity.h"
#include "meetingclient/src/AttendeesController.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingAttendee.h"

namespace attendee_notifications_test {

using tb::types::CallRole;
using tb::types::MutePolicy;
using tb::types::SessionId;

constexpr SessionId kOwn{7};  // the fixture's own id
constexpr SessionId kAnn{5};

// The attendees controller's notification side on the meeting client's
// attendee model, with journaling attendee and bundled-attendee delegates.
class AttendeeNotificationsTest : public qrv_test::MeetingFixture {
 protected:
  // The delegates are installed before Ann joins, and the log and journal are reset last. The
  // connection traffic and her join therefore never show up in a test's expectations.
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();
    onLoop([&] {
      client->setAttendeeNotificationsDelegate(&attendees);
      client->setBundledAttendeeNotificationsDelegate(&bundled);
      ctl = client->getAttendeesController();
      manager = client->getAttendeesManager();
    });
    ann = join(kAnn, 1);
    ann->setName("Ann");
    sip.clear();
    mark();
  }
  // Releases the fixture's shared pointers before the base tears down the client, so they do not
  // keep the controller, manager or record alive beyond it.
  void TearDown() override {
    ctl.reset();
    manager.reset();
    ann.reset();
    MeetingFixture::TearDown();
  }
  // The manager keeps a copy of the joined record: the copy is answered.
  std::shared_ptr<tb::MeetingAttendee> join(SessionId id, uint32_t media, int32_t lineKind = 0) {
    auto a = std::make_shared<tb::MeetingAttendee>(id);
    a->setMediaFlags(media);
    a->setConnectionKind(lineKind);
    onLoop([&] { ctl->handleJoin(a); });
    return manager->getAttendee(id);
  }
  void mark() { m_from = delegates.journal.events.size(); }
  // The journal since the last mark, and a new mark.
  std::vector<std::string> since() {
    auto& e = delegates.journal.events;
    std::vector<std::string> out(e.begin() + static_cast<long>(m_from), e.end());
    mark();
    return out;
  }
  qrv_test::AttendeeRecorder attendees{delegates.journal, "A:"};
  qrv_test::BundledRecorder bundled{delegates.journal, "B:"};
  std::shared_ptr<tb::AttendeesController> ctl;
  std::shared_ptr<tb::AttendeesManager> manager;
  std::shared_ptr<tb::MeetingAttendee> ann;
  size_t m_from = 0;
};

TEST_F(AttendeeNotificationsTest, EachChangeUpdatesTheModelThenTheDelegateThenTheManager) {
  // The attendee delegate sees the model already changed.
  std::vector<std::string> seen;
  // The probe runs inside the attendee delegate's callback and reads the manager's record, which
  // shows whether the model was changed before the delegate was told.
  attendees.probe = [&] {
    seen.push_back(std::to_string(ann->getMediaFlags()) + "/" + std::to_string(ann->getSubconferenceRoom()) + "/" +
                   (ann->isMuted() ? "m" : "-"));
  };
  // Unchanged media, names and numbers are silent, but a repeated hold or role is reported again.
  // In "mute(5,102,1)" the middle digits are the three policies in order, Strict 1, None 0 and
  // Relaxed 2, and the last says muted. The first custom name leaves the text "Ann" as it was;
  // what changes is the customized mark. Leaving a room reports room 3, so the old room must be
  // read before it is reset.
  struct Step {
    const char* label;
    std::function<void()> notify;
    std::vector<std::string> journal;
  } steps[] = {
      {"media", [&] { ctl->handleSetMedia(kAnn, 5); }, {"A:media(5,5)", "B:media(5,5)"}},
      {"same media", [&] { ctl->handleSetMedia(kAnn, 5); }, {}},
      {"mute", [&] { ctl->handleMute(kAnn, true, MutePolicy::Strict, MutePolicy::None, MutePolicy::Relaxed); },
       {"A:mute(5,102,1)", "B:mute(5,102,1)"}},
      {"hold", [&] { ctl->handleHold(kAnn, true, false, true); }, {"A:hold(5,101)", "B:hold(5,101)"}},
      {"hold again", [&] { ctl->handleHold(kAnn, true, false, true); }, {"A:hold(5,101)", "B:hold(5,101)"}},
      {"role", [&] { ctl->handleSetRole(kAnn, CallRole::Speaker); }, {"A:role(5,2)", "B:role(5,2)"}},
      {"same role", [&] { ctl->handleSetRole(kAnn, CallRole::Speaker); }, {"A:role(5,2)", "B:role(5,2)"}},
      {"tags repeat the role",
       [&] { ctl->handleTags(kAnn, tb::types::CallTags{2}); },
       {"A:tags(5,2)", "B:tags(5,2)", "A:role(5,2)", "B:role(5,2)"}},
      {"custom name", [&] { ctl->handleSetCustomName(kAnn, "'Ann'"); }, {"A:name(5,Ann,1)", "B:name(5,Ann,1)"}},
      {"custom name again", [&] { ctl->handleSetCustomName(kAnn, "'Ann'"); }, {}},
      {"calling number", [&] { ctl->handleSetCallingNumber(kAnn, "555"); },
       {"A:number(5,555)", "B:number(5,555)"}},
      {"attendee name only", [&] { ctl->handleAttendee(kAnn, "Bo", "555"); }, {"A:name(5,Bo,0)", "B:name(5,Bo,0)"}},
      {"qa talk only", [&] { ctl->handleQAStatus(kAnn, false, true); }, {"A:qaTalk(5,1)", "B:qaTalk(5,1)"}},
      {"room 3", [&] { ctl->handleSubConferenceEnter(kAnn, 3); }, {"A:roomEntered(5,3)", "B:roomEntered(5,3)"}},
      {"room left", [&] { ctl->handleSubConferenceLeave(kAnn); }, {"A:roomLeft(5,3)", "B:roomLeft(5,3)"}},
      {"lobby admit", [&] { ctl->handleLobbyAdmit(kAnn); }, {"A:admitted(5)", "B:admitted(5)"}},
      {"lobby reject", [&] { ctl->handleLobbyReject(kAnn); }, {"A:rejected(5)", "B:rejected(5)"}},
      {"reaction", [&] { ctl->handleTelemoji(kAnn, static_cast<tb::types::ReactionType>(4)); },
       {"A:reaction(5,4)", "B:reaction(5,4)"}},
      {"unknown attendee", [&] { ctl->handleSetRole(SessionId{99}, CallRole::Speaker); }, {}},
  };
  // One attendee goes through all the steps, so a "same" or "again" step depends on the one before
  // it.
  for (const auto& s : steps) {
    onLoop(s.notify);
    EXPECT_EQ(since(), s.journal) << s.label;
  }
  EXPECT_EQ(seen.front(), "5/-1/-");  // the new flags, before the delegate ran
  // The second entry belongs to the mute step, as the repeated media step between them never
  // reached the delegate.
  EXPECT_EQ(seen[1], "5/-1/m");
  EXPECT_EQ(ann->getSubconferenceRoom(), -1);
  EXPECT_EQ(ann->getResolvedName(), "Bo");
  EXPECT_EQ(ann->getCallingNumber(), "555");

  // An info-locked attendee keeps its name and number.
  ann->setInfoLocked(true);
  // Both values differ from the stored ones, so without the lock this would report a name and a
  // number.
  onLoop([&] { ctl->handleAttendee(kAnn, "Cy", "1"); });
  EXPECT_TRUE(since().empty());
  EXPECT_EQ(ann->getName(), "Bo");
}

TEST_F(AttendeeNotificationsTest, JoinReportsNewAttendeesAndOnlyMediaForKnownOnes) {
  auto bo = join(SessionId{6}, 0);
  // A join reaches the bundled delegate first, the reverse of the order for changes to a known
  // attendee.
  EXPECT_EQ(since(), (std::vector<std::string>{"B:joined(6)", "A:joined(6)"}));
  EXPECT_EQ(bo->getResolvedName(), "Anonymous");
  EXPECT_EQ(bo->getResolvedEmail(), tb::AttendeeNameResolver::kAnonymousEmail);
  join(kAnn, 4);  // known: the bundle view places it again; the new flags only
  EXPECT_EQ(since(), (std::vector<std::string>{"B:left(5)", "B:joined(5)", "A:media(5,4)", "B:media(5,4)"}));
  EXPECT_EQ(ann->getMediaFlags(), 4u);

  // Left: reported to the attendee delegate when removed; the bundle view
  // hears of every drop.
  onLoop([&] {
    ctl->handleDrop(SessionId{6}, false);
    ctl->handleDrop(SessionId{6}, false);
  });
  // The second drop finds no attendee to remove, so the attendee delegate hears of one departure
  // and the bundled delegate of two.
  EXPECT_EQ(since(), (std::vector<std::string>{"B:left(6)", "A:left(6)", "B:left(6)"}));
}

TEST_F(AttendeeNotificationsTest, DropSelfWithoutABundleStopsTheCallAtOnce) {
  // Without a bundle the call stops at once.
  onLoop([&] { ctl->dropSelf(); });
  // The own attendee has not joined here, so there is no bundle to drop: the call ends locally and
  // no command is sent.
  EXPECT_FALSE(client->isCallActive());
  EXPECT_TRUE(sentLines().empty());
}

TEST_F(AttendeeNotificationsTest, DropSelfThroughABundleEndsTheCallOnItsDrop) {
  join(kOwn, 0);
  auto phone = join(SessionId{8}, 1);
  onLoop([&] {
    // Associating both ids with audio key 40 puts them in one bundle. The membership event then
    // names 7 first and 8 after the second association, when 8's separate entry is reported as
    // left.
    ctl->handleAssociate(kOwn, tb::types::AudioKey{40});
    ctl->handleAssociate(SessionId{8}, tb::types::AudioKey{40});
  });
  // 8 (kind 0, added later) becomes the bundle's face.
  EXPECT_EQ(since(), (std::vector<std::string>{"B:joined(7)", "A:joined(7)", "B:joined(8)", "A:joined(8)",
                                               "B:media(7,0)", "B:mute(7,000,0)", "B:qaRequest(7,0)",
                                               "B:qaTalk(7,0)", "B:membership(1,7,)", "B:associated(7,40)",
                                               "A:associated(7,40)", "B:media(8,1)", "B:mute(8,000,0)",
                                               "B:qaRequest(8,0)", "B:qaTalk(8,0)", "B:left(8)",
                                               "B:membership(1,8,)", "B:associated(8,40)", "A:associated(8,40)"}));
  onLoop([&] { ctl->dropSelf(); });
  // One DROP goes out, for the bundle's primary 8 and not the own id 7. The call stays active
  // until the drop of that id is notified.
  ASSERT_EQ(sentLines().size(), 1u);
  EXPECT_EQ(sentLines()[0].substr(0, 5), "DROP ");
  EXPECT_EQ(sentLines()[0].substr(sentLines()[0].rfind(' ')), " 8");
  EXPECT_TRUE(client->isCallActive());

  // The end of a distributed conference is no leave.
  onLoop([&] { ctl->handleDrop(SessionId{8}, true); });
  EXPECT_TRUE(client->isCallActive());
  // The awaited id is kept, so a later real drop of 8 can still end the call.
  EXPECT_EQ(ctl->dropSelfTarget(), SessionId{8});

  join(SessionId{8}, 1);
  onLoop([&] { ctl->handleDrop(SessionId{8}, false); });
  // A drop without the conference flag for the awaited id ends the call and sets the target back
  // to 0.
  EXPECT_FALSE(client->isCallActive());
  EXPECT_EQ(ctl->dropSelfTarget(), SessionId{0});
}

TEST_F(AttendeeNotificationsTest, APublicLineInTheOwnBundleMutesTheBundleOnce) {
  join(kOwn, 1);
  join(SessionId{9}, 0, 2);  // a public line
  onLoop([&] {
    ctl->handleAssociate(kOwn, tb::types::AudioKey{40});
    ctl->handleAssociate(SessionId{9}, tb::types::AudioKey{40});
  });
  sip.clear();
  // Kind 2 marks 9 as the public line. Its mute is passed on to the own bundle as one self command
  // for 7, while 9 itself gets none.
  onLoop([&] { ctl->handleMute(SessionId{9}, true, MutePolicy::Relaxed, MutePolicy::Strict, MutePolicy::None); });
  auto sent = sentLines();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(0, 10), "MUTE-SELF ");
  // The search starts after the ten characters of "MUTE-SELF ", so it skips the varying request
  // id. Of Relaxed, Strict and None only the first is sent, and nothing after the 7 means no
  // "novoice".
  EXPECT_EQ(sent[0].substr(sent[0].find(' ', 10)), " Relaxed 7");  // the first policy, voiced
  // The own (private) line's mute asks nothing of the bundle.
  sip.clear();
  onLoop([&] { ctl->handleMute(kOwn, true, MutePolicy::Strict, MutePolicy::None, MutePolicy::None); });
  EXPECT_TRUE(sentLines().empty());
}

}  // namespace attendee_notifications_test
