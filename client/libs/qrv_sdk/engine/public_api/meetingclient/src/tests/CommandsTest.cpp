/*
 * Checks the text commands a connected meeting client sends and what its delegates hear when the
 * answers come back. An action runs on the client's loop, the lines it sent are read back, and a
 * RESPONSE line with the same request id is fed in through rt. Session events and attendee events
 * land in one shared journal, so a test notes the journal's size first and compares what was added
 * after it. Because the command tests need an active call, their fixture connects before each
 * test, while one test stays unconnected to see the commands refused.
 */
#include <functional>
#include <set>

#include "AttendeeRecorder.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/AttendeesController.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace commands_test {

using tb::types::CallRole;
using tb::types::MutePolicy;
using tb::types::SessionId;

// The target of most attendee commands, seen as 1234 in the sent lines and in the reported
// failures. No test here adds an attendee with this id, so the commands are expected to work from
// the bare id.
constexpr SessionId kAnn{1234};

// Adds to the base fixture a connected call, an attendee recorder and a held reference to the
// attendees controller.
class CommandsTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();
    onLoop([&] {
      // The client gets a plain pointer. The recorder is a member of the fixture, so it outlives
      // TearDown and the pointer stays valid while the client is taken down.
      client->setAttendeeNotificationsDelegate(&attendees);
      ctl = client->getAttendeesController();
    });
    // Drops whatever connecting has sent, so that a test starts with no sent lines.
    sip.clear();
  }
  void TearDown() override {
    // Gives up the test's share of the controller before the base fixture takes the client down.
    ctl.reset();
    MeetingFixture::TearDown();
  }
  // The lines the action sent, each with its request id written as "#".
  std::vector<std::string> sendOf(const std::function<void()>& action) {
    // Forgets earlier lines first, so the result holds only what this action sent. An empty result
    // therefore means the action sent nothing.
    sip.clear();
    onLoop(action);
    std::vector<std::string> out;
    for (auto line : sentLines()) {
      // The request id is the second word and differs from call to call, so it is masked. In
      // "SECURE 12 True" the spaces are at 6 and 9, and the two characters from 7 become "#".
      // "CONF-DROP 12" has no second space, so everything after the first one is replaced.
      size_t a = line.find(' ');
      size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
      if (a != std::string::npos) line.replace(a + 1, (b == std::string::npos ? line.size() : b) - a - 1, "#");
      out.push_back(line);
    }
    return out;
  }
  // The request id of the last line sent.
  std::string lastId() {
    // At least one line must have been sent since the last clear, as back() on an empty list is
    // undefined.
    auto line = sentLines().back();
    size_t a = line.find(' ');
    // For a line that ends with the id, the second find gives npos and the length becomes huge.
    // substr cuts it at the end of the line, so "BUNDLE-SAVE 12" still yields "12".
    return line.substr(a + 1, line.find(' ', a + 1) - a - 1);
  }
  // Returns a copy of the entries from index from to the end. The index must come from an earlier
  // size of the same journal, with no clear in between.
  std::vector<std::string> journalSince(size_t from) {
    auto& e = delegates.journal.events;
    return std::vector<std::string>(e.begin() + static_cast<long>(from), e.end());
  }

  // Writes into the same journal as the session delegate, with "A:" before its entries, so one
  // comparison covers both and shows which of the two was called.
  qrv_test::AttendeeRecorder attendees{delegates.journal, "A:"};
  std::shared_ptr<tb::AttendeesController> ctl;
};

TEST_F(CommandsTest, EverySessionAndAttendeeCommandText) {
  // As text "4.0.19" is above "4.0.189", because '9' is greater than '8' at the sixth character,
  // although 19 is less than 189 as a number. The rows for the calling number and the unquoted
  // address depend on this.
  rt("NOTIFY-VERSION 4.0.19");  // from "4.0.189" on, compared as text
  // One command and the exact lines it must produce. The action gets both the client and the
  // attendees controller and uses the one that owns the command.
  struct Row {
    const char* label;
    std::function<void(tb::MeetingClient&, tb::AttendeesController&)> action;
    // An empty list means the command must be refused without sending. The texts also fix the
    // encodings: MutePolicy::None goes out as False while Relaxed and Strict go out by name, and
    // the room set {3, 1} goes out in ascending order as 13.
    std::vector<std::string> sent;
  } rows[] = {
      // The session's commands.
      {"lock", [](auto& c, auto&) { c.toggleLock(); }, {"SECURE # True"}},
      {"recording", [](auto& c, auto&) { c.toggleRecording(); }, {"RECORDING # True"}},
      {"moderator", [](auto& c, auto&) { c.setModerator("1234"); }, {"SET-MODERATOR # 1234"}},
      {"conference drop", [](auto& c, auto&) { c.stopConference(); }, {"CONF-DROP #"}},
      {"dial-out of three", [](auto& c, auto&) { c.dialout("a", "b", "c", ""); }, {"DIALOUT # a b c"}},
      {"dial-out of four", [](auto& c, auto&) { c.dialout("a", "b", "c", "d"); }, {"DIALOUT # a b c d"}},
      {"dial-out drop", [](auto& c, auto&) { c.dropDialout(4000000000u); }, {"DIALOUT-DROP # 4000000000"}},
      {"rooms created", [](auto& c, auto&) { c.createSubConferenceRooms(3); }, {"SUBCONFERENCE-ROOMS # +3"}},
      {"rooms closed", [](auto& c, auto&) { c.closeSubConferenceRooms(); }, {"SUBCONFERENCE-ROOMS # -"}},
      {"rooms updated", [](auto& c, auto&) { c.updateSubConferenceRooms({3, 1}); }, {"SUBCONFERENCE-ROOMS # 13"}},
      {"attribute", [](auto& c, auto&) { c.conferenceAttributeSet("name", "v 1"); }, {"ATTRIBUTE-SET # name v 1"}},
      {"app data", [](auto& c, auto&) { c.setAppData("{x}"); }, {"APPDATA # {x}"}},
      {"bundle save", [](auto& c, auto&) { c.saveBundle(); }, {"BUNDLE-SAVE #"}},
      {"bundle restore", [](auto& c, auto&) { c.restoreBundle("b1"); }, {"BUNDLE-RESTORE # b1"}},
      // The attendee commands.
      {"drop", [](auto&, auto& a) { a.dropAttendee(kAnn); }, {"DROP # 1234"}},
      {"room attach", [](auto&, auto& a) { a.enterSubconference(kAnn, 3); }, {"SUBCONFERENCE # 1234 Attach 3"}},
      {"room detach", [](auto&, auto& a) { a.leaveSubconference(kAnn); }, {"SUBCONFERENCE # 1234 Detach"}},
      {"hold", [](auto&, auto& a) { a.holdAttendee(kAnn, true); }, {"HOLD # True 1234"}},
      {"hold self", [](auto&, auto& a) { a.holdSelf(kAnn, false, true); }, {"HOLD-SELF # False 1234 novoice"}},
      {"hold group", [](auto&, auto& a) { a.holdGroup(true, CallRole::Listener); }, {"HOLD-GROUP # True Listener"}},
      {"hold group 3",
       [](auto&, auto& a) { a.holdGroup(false, static_cast<CallRole>(3)); },
       {"HOLD-GROUP # False Speaker"}},
      {"mute", [](auto&, auto& a) { a.muteAttendee(kAnn, MutePolicy::Relaxed); }, {"MUTE # Relaxed 1234"}},
      {"mute self", [](auto&, auto& a) { a.muteSelf(kAnn, MutePolicy::Strict, true); },
       {"MUTE-SELF # Strict 1234 novoice"}},
      {"mute self voiced", [](auto&, auto& a) { a.muteSelf(kAnn, MutePolicy::None, false); },
       {"MUTE-SELF # False 1234"}},
      {"mute group listener",
       [](auto&, auto& a) { a.muteGroup(MutePolicy::Strict, CallRole::Listener); },
       {"MUTE-GROUP # Strict Speaker"}},
      {"mute group moderator",
       [](auto&, auto& a) { a.muteGroup(MutePolicy::None, CallRole::Moderator); },
       {"MUTE-GROUP # False Moderator"}},
      {"lobby admit", [](auto&, auto& a) { a.lobbyAdmit(kAnn); }, {"LOBBY-ADMIT # 1234"}},
      {"lobby reject", [](auto&, auto& a) { a.lobbyReject(kAnn); }, {"LOBBY-REJECT # 1234"}},
      {"lobby mode", [](auto&, auto& a) { a.setLobbyMode(tb::types::LobbyMode::team); }, {"LOBBY-MODE # team"}},
      {"lobby mode 7", [](auto&, auto& a) { a.setLobbyMode(static_cast<tb::types::LobbyMode>(7)); },
       {"LOBBY-MODE #"}},
      {"qa mode", [](auto&, auto& a) { a.setQAMode(false); }, {"QA-MODE # False"}},
      {"qa request", [](auto&, auto& a) { a.qaRequestAttendee(kAnn, true); }, {"QA-REQUEST # 1234 True"}},
      {"qa talk", [](auto&, auto& a) { a.qaTalkAttendee(kAnn, false); }, {"QA-TALK # 1234 False"}},
      {"qa next", [](auto&, auto& a) { a.qaTalkNext(); }, {"QA-TALK-NEXT #"}},
      {"qa clear", [](auto&, auto& a) { a.qaClearQueue(); }, {"QA-CLEAR-QUEUE #"}},
      {"role", [](auto&, auto& a) { a.setAttendeeRole(kAnn, CallRole::CoHost); }, {"SET-ROLE # 1234 CoHost"}},
      {"role panelist", [](auto&, auto& a) { a.setAttendeeRole(kAnn, CallRole::Panelist); },
       {"SET-ROLE # 1234 Panelist"}},
      {"calling number", [](auto&, auto& a) { a.setCallingNumber(kAnn, "+1 555"); },
       {"SET-CALLINGNUMBER # 1234 \"+1 555\""}},
      {"custom name", [](auto&, auto& a) { a.setAttendeeCustomName(kAnn, "Ann"); },
       {"SET-CUSTOMNAME # 1234 '\"Ann\"'"}},
      {"custom name with address",
       [](auto&, auto& a) { a.setAttendeeCustomName(kAnn, "Ann", "ann@h", true); },
       {"SET-CUSTOMNAME # 1234 '\"Ann\" <sip: ann@h>'"}},
      {"emoji", [](auto&, auto& a) { a.attendeeSetEmoji(kAnn, static_cast<tb::types::ReactionType>(3)); },
       {"SET-TELEMOJI # 1234 3"}},
      // Refused: nothing sent.
      {"role listener", [](auto&, auto& a) { a.setAttendeeRole(kAnn, CallRole::Listener); }, {}},
      {"empty targets",
       [](auto&, auto& a) {
         // Id 0 stands for no target. None of these calls may send a line, and since they share
         // one row, a single stray line from any of them fails it.
         a.dropAttendee(SessionId{0});
         a.holdAttendee(SessionId{0}, true);
         a.holdSelf(SessionId{0}, true, false);
         a.muteAttendee(SessionId{0}, MutePolicy::Strict);
         a.muteSelf(SessionId{0}, MutePolicy::Strict, true);
         a.setCallingNumber(SessionId{0}, "1");
         a.setAttendeeCustomName(SessionId{0}, "x");
       },
       {}},
      {"line breaks",
       [](auto& c, auto& a) {
         // Commands are lines of text, so a CR or LF inside an argument would end the line early
         // and the rest would read as another command. "1\r\nCONF-DROP 9" would become a
         // SET-MODERATOR line followed by a CONF-DROP line. The whole command is refused rather
         // than sent with the break removed.
         EXPECT_FALSE(c.setModerator("1\r\nCONF-DROP 9"));
         EXPECT_FALSE(c.dialout("a", "b\n", "c", ""));
         EXPECT_FALSE(c.dialout("a", "b", "c", "d\r"));
         EXPECT_FALSE(c.conferenceAttributeSet("n", "v\nAPPDATA 1 x"));
         EXPECT_FALSE(c.setAppData("x\ny"));
         EXPECT_FALSE(c.restoreBundle("b\r"));
         // For these three the refusal is checked only through the empty list of sent lines. Name,
         // address and number are each tried with a break of their own.
         a.setAttendeeCustomName(kAnn, "Ann\nDROP 5 1");
         a.setAttendeeCustomName(kAnn, "Ann", "a@h\r", true);
         a.setCallingNumber(kAnn, "5\n");
       },
       {}},
  };
  // The rows run in order on one client and their requests stay unanswered. The label is printed
  // on a mismatch, since the row number would not be shown.
  for (const auto& row : rows)
    EXPECT_EQ(sendOf([&] { row.action(*client, *ctl); }), row.sent) << row.label;
}

TEST_F(CommandsTest, RefusalsByCallStateRoleAndProtocolVersion) {
  // Below "4.0.189" (as text): no calling number; the address is quoted.
  rt("NOTIFY-VERSION 4.0.100");
  // The same call sends a SET-CALLINGNUMBER line under the higher version of the previous test, so
  // the version alone makes the difference here.
  EXPECT_TRUE(sendOf([&] { ctl->setCallingNumber(kAnn, "1"); }).empty());
  EXPECT_EQ(sendOf([&] { ctl->setAttendeeCustomName(kAnn, "Ann", "ann@h", true); }),
            std::vector<std::string>{"SET-CUSTOMNAME # 1234 '\"Ann\" <sip: \"ann@h\">'"});

  // A moderator does not ask to become one.
  onLoop([&] {
    // The client's own role is taken from the attendee stored under its own session id, so the
    // test adds such an attendee as a moderator.
    auto own = std::make_shared<tb::MeetingAttendee>(client->getOwnSessionId());
    own->setRole(CallRole::Moderator);
    client->getAttendeesManager()->add(own);
  });
  // The inner check covers the returned false and the outer one that no line left. The same
  // command is sent in the first test, where no own moderator was added.
  EXPECT_TRUE(sendOf([&] { EXPECT_FALSE(client->setModerator("1")); }).empty());

}

// Before the call connects the session's checked commands are refused.
using IdleCommandsTest = qrv_test::MeetingFixture;

// Uses the base fixture directly, without startAndConnect, so no call is active.
TEST_F(IdleCommandsTest, CheckedCommandsNeedAnActiveCall) {
  // Ends the test at once if a call is active, as the refusals below would then prove nothing.
  ASSERT_FALSE(client->isCallActive());
  onLoop([&] {
    EXPECT_FALSE(client->toggleLock());
    EXPECT_FALSE(client->toggleRecording());
    EXPECT_FALSE(client->setModerator("1"));
    EXPECT_FALSE(client->stopConference());
    EXPECT_FALSE(client->dialout("a", "b", "c", ""));
    EXPECT_FALSE(client->dropDialout(1));
    EXPECT_FALSE(client->sendDTMFCommand("1"));
  });
  // A refused command must not leave a request waiting for an answer that can never come.
  EXPECT_TRUE(client->getRTNotificationsController()->pendingCount() == 0);
}

TEST_F(CommandsTest, SessionAnswersReachTheirDelegateOnce) {
  // Must exist before the commands run, because some answers are checked only through the log.
  qrv_test::ScopedCapture log;
  size_t from = delegates.journal.events.size();
  // One command, the answer fed back for it, and the journal entries that both together must
  // leave.
  struct Answer {
    const char* label;
    std::function<void()> command;
    // A result code with an optional text, and both count. For the lock, "0" is a plain success
    // but "0 note" is reported as onLockFailed(0,'note'). For the recording, the low space text
    // with 0 and the quota text with 3 bring no failure report, while "4 nope" does.
    std::string response;  // after "RESPONSE <id> "
    // Entries made by the command itself, such as onLockRequested, come first. A restored bundle
    // is reported as bx although the answer is only "0", so the name is remembered from the
    // request.
    std::vector<std::string> journal;
  } answers[] = {
      {"lock failed", [&] { client->toggleLock(); }, "2", {"onLockRequested", "onLockFailed(2,'')"}},
      {"lock ok", [&] { client->toggleLock(); }, "0", {"onLockRequested"}},
      {"lock ok with text", [&] { client->toggleLock(); }, "0 note", {"onLockRequested", "onLockFailed(0,'note')"}},
      {"recording low space", [&] { client->toggleRecording(); },
       "0 \"Warning, available storage space size is too low\"", {"onRecordingStartRequested"}},
      {"recording quota", [&] { client->toggleRecording(); }, "3 \"Disk space quota is exhausted\"",
       {"onRecordingStartRequested"}},
      {"recording failed", [&] { client->toggleRecording(); }, "4 nope",
       {"onRecordingStartRequested", "onRecordingStartFailed(4,'nope')"}},
      {"dial-out +42", [&] { client->dialout("a", "b", "c", ""); }, "0 +42", {"onDialoutCreated(42)"}},
      {"dial-out x", [&] { client->dialout("a", "b", "c", ""); }, "0 x", {"onDialoutCreated(0)"}},
      {"dial-out failed", [&] { client->dialout("a", "b", "c", ""); }, "5", {"onDialoutFailed(5)"}},
      {"dial-out drop failed", [&] { client->dropDialout(9); }, "1", {"onDialoutDropFailed(1)"}},
      {"moderator failed", [&] { client->setModerator("1"); }, "2", {"onSetModeratorFailed(2)"}},
      {"conference drop failed", [&] { client->stopConference(); }, "3", {"onStopConferenceFailed(3)"}},
      {"attribute failed", [&] { client->conferenceAttributeSet("a", "b"); }, "1",
       {"onConferenceAttributeSetFailed(1)"}},
      {"attribute unanswered", [&] { client->conferenceAttributeSet("a", "b"); }, "77", {}},
      {"app data failed", [&] { client->setAppData("x"); }, "2", {"onAppDataFailed(2)"}},
      {"bundle saved", [&] { client->saveBundle(); }, "0 B64", {"onBundleSaved(B64)"}},
      {"bundle save failed", [&] { client->saveBundle(); }, "3", {"onBundleSaveFailed(3)"}},
      {"bundle restored", [&] { client->restoreBundle("bx"); }, "0", {"onBundleRestored(bx)"}},
      {"bundle restore failed", [&] { client->restoreBundle("bx"); }, "4", {"onBundleRestoreFailed(4)"}},
      {"rooms failed", [&] { client->closeSubConferenceRooms(); }, "2", {}},
  };
  for (const auto& a : answers) {
    // Taken before the command, so that the entries it makes while being sent are compared too.
    from = delegates.journal.events.size();
    onLoop(a.command);
    std::string id = lastId();
    // Both answers arrive in one message, one per line. If the first left its request pending, the
    // second would report again and the journal would hold the failure twice.
    rt("RESPONSE " + id + " " + a.response + "\nRESPONSE " + id + " " + a.response);  // the second finds nothing
    EXPECT_EQ(journalSince(from), a.journal) << a.label;
  }
  // Left by the "dial-out x" row: its id cannot be read as a number, so the delegate gets 0 and
  // the log tells why.
  EXPECT_TRUE(log->contains("Cannot parse dialoutId with RESPONSE"));
  bool rooms = false;
  // The failed rooms request has an empty journal row, so the log is searched instead. rfind with
  // position 0 tests that the message starts with the given text.
  for (auto& m : log->messages()) rooms = rooms || (m.rfind("Invalid response ", 0) == 0 && m.find("result=2") != std::string::npos);
  EXPECT_TRUE(rooms);

  // Locked now: the failure is the unlock's.
  onLoop([&] { client->getConferenceDescriptor()->setLocked(true); });
  // Taken after the lock flag is set, so that only the toggle and its answer are compared.
  from = delegates.journal.events.size();
  onLoop([&] { client->toggleLock(); });
  // The toggle follows the descriptor's flag, not earlier answers: the row after "lock ok" still
  // asks to lock, and only setLocked(true) turns the request into False. The id is read from this
  // same line, so the check is really about the name and the argument.
  EXPECT_EQ(sentLines().back(), "SECURE " + lastId() + " False");
  rt("RESPONSE " + lastId() + " 2");
  EXPECT_EQ(journalSince(from), (std::vector<std::string>{"onUnlockRequested", "onUnlockFailed(2,'')"}));

  // Abandoned at teardown (255): nothing but the "SECURE" and "RECORDING"
  // answers that carry a text.
  from = delegates.journal.events.size();
  // These three commands do report failures for codes 1, 5 and 3 in the table above, so an empty
  // journal shows that abandoned requests are handled apart from failed ones.
  onLoop([&] {
    client->conferenceAttributeSet("a", "b");
    client->dialout("a", "b", "c", "");
    client->saveBundle();
    client->releaseControllers();
  });
  EXPECT_TRUE(journalSince(from).empty());
}

TEST_F(CommandsTest, AttendeeAnswersReportTrackedFailuresOnce) {
  qrv_test::ScopedCapture log;
  // The code is sent with the text "why" after it. Unlike the lock, a drop answered with 0 and a
  // text reports nothing.
  struct Answer {
    const char* label;
    std::function<void()> command;
    std::string code;
    std::vector<std::string> journal;
  } answers[] = {
      {"drop", [&] { ctl->dropAttendee(kAnn); }, "3", {"A:dropFailed(1234,3)"}},
      {"hold", [&] { ctl->holdAttendee(kAnn, true); }, "2", {"A:holdFailed(1234,2)"}},
      {"hold self", [&] { ctl->holdSelf(SessionId{7}, true, false); }, "2", {"A:holdFailed(7,2)"}},
      {"mute", [&] { ctl->muteAttendee(kAnn, MutePolicy::Strict); }, "1", {"A:muteFailed(1234,1)"}},
      {"mute self", [&] { ctl->muteSelf(SessionId{7}, MutePolicy::Strict, true); }, "1", {"A:muteFailed(7,1)"}},
      {"custom name", [&] { ctl->setAttendeeCustomName(kAnn, "x"); }, "4", {"A:customNameFailed(1234,4)"}},
      {"drop succeeded", [&] { ctl->dropAttendee(kAnn); }, "0", {}},
      {"hold group", [&] { ctl->holdGroup(true, CallRole::Speaker); }, "2", {}},
  };
  // The failure carries the id given to the command, not one from the answer: holdSelf for 7
  // answered with 2 gives holdFailed(7,2). The self variants report through the same events as the
  // plain ones.
  for (const auto& a : answers) {
    size_t from = delegates.journal.events.size();
    onLoop(a.command);
    std::string id = lastId();
    rt("RESPONSE " + id + " " + a.code + " why\nRESPONSE " + id + " " + a.code + " why");
    EXPECT_EQ(journalSince(from), a.journal) << a.label;
  }
  // Every answered request has left the table, whether it failed or succeeded.
  EXPECT_EQ(ctl->pendingCount(), 0u);
  // A group command has no single attendee to report, so its failure shows only in the log.
  EXPECT_TRUE(log->contains("AttendeesController::onHoldGroupResult - request failed with description: why"));
  EXPECT_TRUE(log->contains("AttendeesController::onMuteSelfResult - request failed with result=1 and description: why"));
  // A failed drop goes to the delegate without a log line that names its handler.
  for (auto& m : log->messages()) EXPECT_EQ(m.find("onDropAttendeeResult"), std::string::npos) << m;

  // Unanswered at teardown: the entry goes, nothing is reported.
  size_t from = delegates.journal.events.size();
  // The drop is still pending when the controllers are released. The test's own ctl reference
  // keeps the object alive, so pendingCount can still be read below.
  onLoop([&] {
    ctl->dropAttendee(kAnn);
    client->releaseControllers();
  });
  EXPECT_TRUE(journalSince(from).empty());
  EXPECT_EQ(ctl->pendingCount(), 0u);
}

TEST_F(CommandsTest, ConferenceAttributesPresentersAndRetainedCalls) {
  size_t from = delegates.journal.events.size();
  onLoop([&] {
    // The letter x has no meaning for this attribute and is ignored: "hx" is reported as h and
    // equals the value 1 set next, which is why that one makes no entry.
    client->onConferenceAttribute(tb::meeting::Attribute::parse("conference_video_policy", "hx"));
    client->onConferenceAttribute(tb::meeting::Attribute(3, 1));  // equal: no report
    client->onConferenceAttribute(tb::meeting::Attribute::parse("conference_video_policy", "lt"));
  });
  EXPECT_EQ(journalSince(from),
            (std::vector<std::string>{"onConferenceAttributeChanged(3,h)", "onConferenceAttributeChanged(3,lt)"}));
  // The new value replaces the old one. With the 1 of the earlier h still in it, the result would
  // be 13.
  EXPECT_EQ(client->getConferenceAttributeValue(3), 12);

  onLoop([&] {
    // Unlocking presenter 1 after selecting session 55 must leave no selection for it.
    client->selectPresenter(1, SessionId{55});
    client->lockVideoPresenter(1, false);
  });
  EXPECT_EQ(client->getSelectedPresenter(1), tb::MeetingClient::kNoSession);

  onLoop([&] {
    // Both flags go in as true, yet force reads back as false, so it is not kept with the stored
    // mode. The stream count of 4 is kept.
    client->setConferenceMode({4, true, 2, true});
    EXPECT_FALSE(client->getConferenceMode().force);
    EXPECT_EQ(client->getConferenceMode().recvStreams, 4u);
  });

  EXPECT_TRUE(sendOf([&] { EXPECT_TRUE(client->sendDTMFCommand("12#")); }).empty());  // DTMF is no RT text
  onLoop([&] { client->retainCall(client->getCallId()); });
  EXPECT_EQ(client->retainedCalls(), std::vector<int32_t>{client->getCallId()});
}

}  // namespace commands_test
