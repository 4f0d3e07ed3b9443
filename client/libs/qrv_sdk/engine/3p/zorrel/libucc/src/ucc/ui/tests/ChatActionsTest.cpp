// The chat actions against a recording chat handle: each action's packet
// and its answer (also an aborted one), what survives a lost connection,
// the sync-call recheck, the upload notices and the transaction of a
// message with attachments, approval by a history copy; the call
// information's invite and user-data rules; the chat timer's expiry order;
// meta types and the forward meta.
#include <gtest/gtest.h>

#include "ChatFixture.h"
#include "qrv_test/LogCapture.h"
#include "ucc/CallState.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMetaMessage.h"
#include "ucc/ui/ForwardedMessage.h"

namespace chat_actions_test {

using namespace chat_fixture;
using UCC::UI::ACallInfo;
using UCC::UI::AMember;
using UCC::UI::ChatAction;
using UCC::UI::TCCCallInfo;
using UCC::UI::TransactionAction;

// Adds to the history fixture what the action tests share: building invites, queuing a message
// with a file, and picking packets by kind. An action is followed through two things, the packets
// recorded in sent and the chat's list of unfinished actions.
class ChatActions : public ChatHistory {
 protected:
  size_t listed(AChat* chat) {
    size_t n = 0;
    onLoop([&] { n = chat->actions().size(); });
    return n;
  }
  // Builds the server's announcement of a call: the name goes into the first text, the call's JSON
  // into the third, and messageTs ties it to the call's message in the history. The caller gets
  // the only reference and has to adopt it.
  UCC::ConfInvite* invite(uint64_t callId, const std::string& name, uint64_t messageTs, const std::string& meta) {
    auto* i = new UCC::ConfInvite();
    i->callId = callId;
    i->texts[0] = name;
    i->texts[2] = meta;
    i->value44 = messageTs;
    return i;
  }
  // On the loop: a pending message with a file to upload and its
  // transaction action (with upload notices unless options are given),
  // queued as the chat's send does, with the test standing in for the
  // uploader.
  TransactionAction* sendFiles(AChat* chat, uint32_t options = 0) {
    OutgoingMessage out;
    out.text = "files";
    out.transactionOptions = options;
    out.addFile("/tmp/a.png", 0);
    UCC::UI::MessageInfo record;
    record.chat = chat->id();
    record.kind = UCC::UI::MessageInfo::kMessage;
    record.outgoing = &out;
    // A message sent as an open transaction asks for a different kind of pending timestamp than
    // one sent with notices.
    record.ts = UCC::UI::ChatMessagesManager::nextPendingTs(options != 0);
    record.user = kMe;
    record.text = out.text;
    AMessage* m = chat->messages().addPending(record, false);
    // The last argument turns the upload notices on, so either the notices or the transaction
    // options are in use, never both.
    auto* t = new TransactionAction(chat, m, options == 0);
    chat->startAction(t);
    return t;
  }
  // On the loop; the chat takes its own reference.
  void confInvite(AChat* chat, UCC::ConfInvite* i) {
    RefObj::Ptr held = RefObj::Ptr::adopt(i);
    chat->onConfInvite(i);
  }
  // Keeps the order of sending, so tests can compare sequences of one kind while other packets,
  // such as typing notices, go out in between.
  Lines only(const std::string& prefix) {
    Lines out;
    for (const auto& l : sent.lines())
      if (l.rfind(prefix, 0) == 0)
        out.push_back(l);
    return out;
  }
};

TEST_F(ChatActions, GroupActionsSendOnePacketEachAndEndOnTheirAnswer) {
  struct Case {
    const char* label;
    std::function<void(AChat&)> run;
    const char* packet;
    const char* failLine;  // with error 65540: Command aborted
  };
  const std::vector<Case> cases = {
      {"rename", [](AChat& c) { c.setTitle("Plans"); }, "subject Plans",
       "UCC::UI::RenameChatAction set subject fail, error 65540: Command aborted"},
      {"join", [](AChat& c) { c.addMember(90); }, "join 90",
       "UCC::UI::JoinChatAction join new member fail, error 65540: Command aborted"},
      {"kick", [](AChat& c) { c.kickMember(kPeer); }, "kick 78",
       "UCC::UI::KickChatMemberAction fail, error 65540: Command aborted"},
      {"leave", [](AChat& c) { c.leave(); }, "leave", "UCC::UI::LeaveChatAction fail, error 65540: Command aborted"},
  };
  HistoryChat* chat = makeChat();
  for (const auto& c : cases) {
    // Both outcomes run on the same chat, so an action left behind by one pass would show in the
    // count of the next.
    for (bool ok : {true, false}) {
      sent.clear();
      // A new capture for each pass; otherwise a failure logged earlier could satisfy or break the
      // check below.
      qrv_test::ScopedCapture capture;
      onLoop([&] { c.run(*chat); });
      // The packet is there as soon as the action has run, before any answer.
      EXPECT_EQ(sent.lines(), (Lines{c.packet})) << c.label;
      EXPECT_EQ(listed(chat), 1u) << c.label;
      if (ok)
        answer(g_cookie.load(), ProgressStatus::Done);
      else
        answer(g_cookie.load(), ProgressStatus::Failed, 0, ProgressStatus::kAborted, "Command aborted");
      EXPECT_EQ(capture->contains(c.failLine), !ok) << c.label;
      // An aborted command ends the action just as a success does, so it is not sent again later.
      EXPECT_EQ(listed(chat), 0u) << c.label << (ok ? " ok" : " failed");
    }
  }
}

TEST_F(ChatActions, AFailedMUDStaysListedAndGoesOutAgainOnReopening) {
  HistoryChat* chat = makeChat();
  AMessage* m = serverMessage(chat, ts(50), kPeer, "call");
  onLoop([&] {
    chat->startAction(new UCC::UI::MUDAction(chat, ts(50), "v1"));
    EXPECT_EQ(m->userData, "v1");  // the message takes the value at once
  });
  qrv_test::ScopedCapture capture;
  answer(g_cookie.load(), ProgressStatus::Failed, 0, 9, "busy");
  EXPECT_TRUE(capture->contains("UCC::UI::MUDAction fail, error 9: busy"));
  EXPECT_EQ(listed(chat), 1u);
  onLoop([&] {
    // Disconnecting and binding again plays a lost and restored connection.
    chat->onDisconnected();
    chat->bind();
  });
  // Two equal lines, the first attempt and the repeat; the answer that follows belongs to the
  // repeat, whose cookie is now the latest.
  EXPECT_EQ(only("mud"), (Lines{"mud 50.0 v1", "mud 50.0 v1"}));
  answer(g_cookie.load(), ProgressStatus::Done);
  EXPECT_EQ(listed(chat), 0u);
}

TEST_F(ChatActions, AfterALostConnectionARenameGoesOutOnReopeningATransferNoticeDoesNot) {
  // With the handle closed both actions are queued and send nothing, so the disconnect meets them
  // unsent.
  open = false;
  HistoryChat* chat = makeChat();
  onLoop([&] {
    chat->setTitle("Later");
    chat->startAction(new UCC::UI::TransferCallAction(chat, 42));
    chat->onDisconnected();
    // Only the rename is left; the transfer notice was dropped with the connection.
    EXPECT_EQ(chat->actions().size(), 1u);
  });
  open = true;
  onLoop([&] { chat->bind(); });
  EXPECT_EQ(sent.lines(), (Lines{"subject Later"}));

  // Sent while open, the transfer goes to the own user's other devices
  // and ends on the next loop turn.
  onLoop([&] { chat->startAction(new UCC::UI::TransferCallAction(chat, 42)); });
  // Only the start is compared, up to the opening quote of the target, whose value the test does
  // not fix.
  EXPECT_EQ(sent.lines().back().rfind(R"(notify {"type":"transfer_call", "call": 42, "target": ")", 0), 0u);
  // The last six characters are the addressee, the own user's id.
  EXPECT_EQ(sent.lines().back().substr(sent.lines().back().size() - 6), " to 77");
  settle();
  EXPECT_EQ(listed(chat), 1u);  // the rename still waits for its answer
}

TEST_F(ChatActions, MutingTwiceWhileClosedSendsOneConfigurationWithTheLastValue) {
  open = false;
  HistoryChat* chat = makeChat();
  onLoop([&] {
    chat->setMuted(true, false);
    chat->setMuted(false, false);
    chat->setMuted(true, false);
    // The three calls share one action that takes on the latest value, so the first true and the
    // false are never sent.
    EXPECT_EQ(chat->actions().size(), 1u);
  });
  open = true;
  onLoop([&] { chat->bind(); });
  EXPECT_EQ(sent.lines(), (Lines{"config muted"}));
  settle();
  // No answer was given: a configuration action ends by itself, unlike the rename above.
  EXPECT_EQ(listed(chat), 0u);
}

TEST_F(ChatActions, TheSyncCallRecheckSendsOnlyWhatIsStillDifferent) {
  struct Case {
    const char* label;
    uint32_t then;  // the state set before the recheck runs
    Lines subscriptions;
  };
  const std::vector<Case> cases = {
      {"back to joined", UCC::CallJoined, {"subscribe 42 on"}},
      {"left meanwhile", UCC::CallLeave, {"subscribe 42 on", "subscribe 42 off"}},
  };
  for (const auto& c : cases) {
    sent.clear();
    HistoryChat* chat = makeChat();
    onLoop([&] {
      confInvite(chat, invite(42, "call-" + std::string(c.label), ts(10), R"({"tcc_id":"t"})"));
      chat->setCallState(UCC::CallJoined);
      ACallInfo* call = chat->currentCall();
      // Written directly instead of through setCallState(), so no action starts for it and only
      // the recheck of the running one can notice the change.
      call->ownState = UCC::CallLeave;  // flips before the recheck ...
      call->ownState = c.then;
    });
    // Two rounds, since work done in the first can queue more for the second.
    settle();
    settle();
    EXPECT_EQ(only("subscribe"), c.subscriptions) << c.label;
    onLoop([&] { EXPECT_EQ(chat->syncCallAction(), nullptr) << c.label; });
    // The next case builds its chat anew, so neither its call nor its actions carry over.
    onLoop([&] { chats.clear(); });
  }
}

TEST_F(ChatActions, ASyncCallOfACallNotPlacedRestartsIt) {
  HistoryChat* chat = makeChat();
  onLoop([&] {
    confInvite(chat, invite(42, "restart-me", ts(10), R"({"tcc_id":"t"})"));
    chat->setCallState(UCC::CallJoined);
  });
  settle();
  sent.clear();
  onLoop([&] {
    chat->onDisconnected();  // a joined call stays but is no longer placed
    chat->setCallState(UCC::CallJoined);
    chat->bind();
  });
  // The restart goes out by name with call id 0, since the old id 42 no longer stands for a placed
  // call.
  EXPECT_EQ(only("invite"), (Lines{"invite [restart-me] id 0"}));
  // The restarted call is joined already: nothing more to send.
  // The invitation's request hands on the chat id in the values and the
  // server's call id as the result id.
  onLoop([&] {
    // Filled in by hand because this answer has to carry the chat id in two halves and the new
    // call id beside the state.
    ProgressStatus s;
    s.state = ProgressStatus::Done;
    s.value = chat->id().high;
    s.value2 = chat->id().low;
    s.resultId = 77;
    client().net()->requestTrackers().process(g_cookie.load(), s);
  });
  settle();
  // The recheck after the answer finds the user's state and the call in step, so it sends no
  // subscription.
  EXPECT_TRUE(only("subscribe").empty());
  onLoop([&] {
    // The call has moved from 42 to the id in the answer and is matched by that id from here on.
    EXPECT_EQ(chat->currentCall()->callId(), 77u);
    EXPECT_TRUE(chat->currentCall()->matchedById);
    EXPECT_EQ(chat->syncCallAction(), nullptr);
  });
}

// A colleague's call as the server announces it, with or without its
// meeting text: declining or leaving it sends the notice and nothing else,
// answering it subscribes to that call; none starts a call of the user's.
TEST_F(ChatActions, AnAnnouncedCallIsAnsweredOrDeclinedNeverStartedAgain) {
  struct Case {
    const char* label;
    const char* meta;
    uint32_t state;
    Lines subscriptions;
  };
  const std::vector<Case> cases = {
      {"declined without text", "", UCC::CallDeclined, {}},
      {"declined with text", R"({"tcc_id":"t"})", UCC::CallDeclined, {}},
      {"left without text", "", UCC::CallLeave, {}},
      {"answered without text", "", UCC::CallJoined, {"subscribe 42 on"}},
      {"answered with text", R"({"tcc_id":"t"})", UCC::CallJoined, {"subscribe 42 on"}},
  };
  for (const auto& c : cases) {
    sent.clear();
    HistoryChat* chat = makeChat();
    onLoop([&] {
      confInvite(chat, invite(42, "ringing", ts(10), c.meta));
      chat->setCallState(c.state);
    });
    settle();
    settle();
    // An invite packet here would mean that the client had placed a second call instead of acting
    // on the announced one.
    EXPECT_TRUE(only("invite").empty()) << c.label;
    EXPECT_EQ(only("subscribe"), c.subscriptions) << c.label;
    onLoop([&] {
      // Inside a lambda this returns from the lambda only, which is enough because the lines that
      // use the pointer are in it too.
      ASSERT_NE(chat->currentCall(), nullptr) << c.label;
      EXPECT_EQ(chat->currentCall()->callId(), 42u) << c.label;
      EXPECT_EQ(chat->currentCall()->ownState, c.state) << c.label;
      EXPECT_EQ(chat->syncCallAction(), nullptr) << c.label;
    });
    onLoop([&] { chats.clear(); });
  }
}

TEST_F(ChatActions, UploadNoticesAtMostEveryTwoSecondsAndAlwaysWhenDone) {
  HistoryChat* chat = makeChat();
  TransactionAction* t = nullptr;
  onLoop([&] { t = sendFiles(chat); });
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->uploadUUID().empty());
  ASSERT_NE(t, nullptr);
  sent.clear();
  qrv_test::ScopedCapture capture;
  auto progress = [&](uint64_t done, uint32_t advanceMs) {
    // Time moves before the report, so advanceMs is the gap since the previous call. The reports
    // thus fall at 0, 1000 and 3500 ms, the last two also at 3500 ms; 1000 is too soon after the
    // first notice, while 3500 is past the 2 s.
    UCC::UI::UIClock::advance(advanceMs);
    onLoop([&] { t->onUploadProgress(done, 100); });
  };
  progress(10, 0);
  progress(20, 1000);   // within 2 s: nothing
  progress(30, 2500);   // more than 2 s later
  progress(100, 0);     // done equals total: always
  // Announced as 100, so a receiver never sees more than the whole.
  progress(200, 0);     // more than total: logged, announced as total
  EXPECT_TRUE(capture->contains("UCC::UI done 200 of 100 bytes"));
  Lines notices = only("notify");
  ASSERT_EQ(notices.size(), 4u);
  for (const auto& [i, completed] : std::vector<std::pair<size_t, int>>{{0, 10}, {1, 30}, {2, 100}, {3, 100}})
    EXPECT_NE(notices[i].find("\"completed\": " + std::to_string(completed) + ","), std::string::npos) << notices[i];
}

TEST_F(ChatActions, DeletingAMessageWhoseFilesAreUploadingAnnouncesTheFailureAndEnds) {
  // Closed at first, so that the upload information is in place before bind() gives the action its
  // first chance to send.
  open = false;
  HistoryChat* chat = makeChat();
  AMessage* m = nullptr;
  onLoop([&] {
    TransactionAction* t = sendFiles(chat);
    m = t->message();
    t->setUploadInfo("a.png", R"({"type":"attachment"})", R"({"type":"attachment","status":"pending"})");
  });
  open = true;
  qrv_test::ScopedCapture skipped;
  onLoop([&] { chat->bind(); });
  // The upload runs: nothing is sent but typing.
  EXPECT_TRUE(skipped->contains("UCC:: skip action for not completed transaction"));
  EXPECT_EQ(only("notify"), (Lines{R"(notify {"type":"typing", "timeout":10} to 0)"}));
  qrv_test::ScopedCapture capture;
  // Deleting stands in for the end of the upload: the transaction is closed as failed without a
  // commit from an uploader.
  onLoop([&] { chat->deleteMessage(m); });
  EXPECT_NE(only("notify").back().find(R"("status": "failed"})"), std::string::npos);
  EXPECT_TRUE(capture->contains("UCC:: close failed transaction for chat G:1000000000000001:22@77"));
  // The message itself never reached the server, so there is nothing to delete there; the others
  // learn of the end from the failed notice alone.
  EXPECT_TRUE(only("message").empty());
  EXPECT_EQ(listed(chat), 0u);
}

TEST_F(ChatActions, AnOpenTransactionIsApprovedByItsHistoryCopyThenClosedWithTheFinalMeta) {
  HistoryChat* chat = makeChat();
  AMessage* m = nullptr;
  const std::string pendingMeta = R"({"type":"attachment","status":"pending"})";
  const std::string finalMeta = R"({"type":"attachment","status":"ready"})";
  // Keeps the transaction back until setUploadInfo() has supplied both metas, which the first
  // packet has to carry.
  open = false;
  onLoop([&] {
    TransactionAction* t = sendFiles(chat, 1);  // an open transaction instead of notices
    m = t->message();
    t->setUploadInfo("a.png", finalMeta, pendingMeta);
  });
  open = true;
  onLoop([&] { chat->bind(); });
  EXPECT_EQ(sent.lines(), (Lines{"transaction [files] meta " + finalMeta + " pending " + pendingMeta}));
  qrv_test::ScopedCapture capture;
  // The history copy overtakes the answer to the request. It is recognised as the pending message,
  // and the answer that follows with the same timestamp must not upset that.
  serverMessage(chat, ts(900), kMe, "files", false, true, pendingMeta);
  EXPECT_TRUE(capture->contains("UCC::UI transaction message 900.0 approved by history"));
  answer(g_cookie.load(), ProgressStatus::Done, ts(900));
  onLoop([&] {
    EXPECT_EQ(m->ts.value, ts(900));
    // The transaction is still the message's active action after the first answer, because it
    // stays open until the final meta has been sent.
    dynamic_cast<TransactionAction*>(m->activeAction)->commit(finalMeta, true);
  });
  // The closing packet names the message by the server's timestamp and has no pending meta, hence
  // the two spaces after "pending".
  EXPECT_EQ(sent.lines().back(), "transaction [files] meta " + finalMeta + " pending  target 900.0 final");
  answer(g_cookie.load(), ProgressStatus::Done, ts(900));
  EXPECT_EQ(listed(chat), 0u);
}

TEST_F(ChatActions, LinkPreviewsComposedDuringASendAreSentAgain) {
  HistoryChat* chat = makeChat();
  AMessage* m = send(chat, "plain");
  // The message is already on its way without the previews, so the answer finds it incomplete and
  // the action goes out a second time.
  onLoop([&] { m->activeAction->setAppMeta(R"({"urls":[]})"); });
  qrv_test::ScopedCapture capture;
  answer(g_cookie.load(), ProgressStatus::Done, ts(300));
  EXPECT_TRUE(capture->contains("UCC::UI send/edit message incomplete, restart action ..."));
  // The second packet edits message 300.0, the timestamp just received, so no second message
  // appears in the chat.
  EXPECT_EQ(sent.lines().back(), R"(message [plain] edits 300.0 app {"urls":[]})");
}

// --- Call information ---------------------------------------------------------------

TEST_F(ChatActions, CallInformationTakesItsInvitesAndUserStates) {
  HistoryChat* chat = makeChat();
  serverMessage(chat, ts(10), kPeer, "call");
  qrv_test::ScopedCapture capture;
  onLoop([&] {
    RefObj::Ptr fresh = RefObj::Ptr::adopt(invite(0, "uuid-1", ts(10), R"({"conf_ac":"111","conf_pin":"22"})"));
    auto* call = new TCCCallInfo(fresh.as<UCC::ConfInvite>());
    RefObj::Ptr held = RefObj::Ptr::adopt(call);
    EXPECT_EQ(call->accessCode, "111");  // from the fallback keys
    EXPECT_EQ(call->pin, "22");
    EXPECT_EQ(call->ciid, "uuid-1");  // the name when there is none
    EXPECT_TRUE(call->matchedById);

    // Placed: another call id is refused; the same id with another call
    // message resets the user state.
    call->mudState = UCC::CallLeave;
    // Refused because ids are compared while the call is matched by id, and 5 differs from the 0
    // it was built with. The log check below shows both values.
    RefObj::Ptr other = RefObj::Ptr::adopt(invite(5, "uuid-1", ts(10), "{}"));
    EXPECT_FALSE(call->update(other.as<UCC::ConfInvite>()));
    // Set by hand so that the next invite has the same id and differs in its message timestamp
    // alone, 11 instead of 10.
    call->invite().callId = 5;
    RefObj::Ptr moved = RefObj::Ptr::adopt(invite(5, "uuid-1", ts(11), R"({"access_code":"9"})"));
    EXPECT_TRUE(call->update(moved.as<UCC::ConfInvite>()));
    EXPECT_EQ(call->mudState, 0u);
    EXPECT_EQ(call->accessCode, "9");
    // The new text has no pin, and the old one must not stay beside the new access code.
    EXPECT_EQ(call->pin, "");

    // Not placed: another name is refused.
    call->matchedById = false;
    RefObj::Ptr renamed = RefObj::Ptr::adopt(invite(5, "uuid-2", ts(11), "{}"));
    EXPECT_FALSE(call->update(renamed.as<UCC::ConfInvite>()));

    // An unreadable call text is logged by its length only.
    RefObj::Ptr broken = RefObj::Ptr::adopt(invite(5, "uuid-1", ts(11), R"({"token":"secret)"));
    call->update(broken.as<UCC::ConfInvite>());
  });
  EXPECT_TRUE(capture->contains("UCC::UI different invite id [0000000000000005] vs [0000000000000000]"));
  EXPECT_TRUE(capture->contains("UCC::UI different invite name [uuid-2] vs [uuid-1]"));
  bool lengthOnly = false;
  for (const auto& l : capture->messages()) {
    EXPECT_EQ(l.find("secret"), std::string::npos) << l;
    lengthOnly |= l.rfind("Fail parse TCC JSON: [16 bytes]: ", 0) == 0;
  }
  EXPECT_TRUE(lengthOnly);
}

TEST_F(ChatActions, TheUserCallStateIsWrittenOnceJoinedAndForeignTextsAreIgnored) {
  HistoryChat* chat = makeChat();
  serverMessage(chat, ts(10), kPeer, "call");
  onLoop([&] {
    confInvite(chat, invite(42, "u", ts(10), R"({"tcc_id":"t"})"));
    chat->setCallState(UCC::CallJoined);
    // Leaving after having joined writes nothing, so the single line expected below still says
    // JOINED.
    chat->setCallState(UCC::CallLeave);
  });
  EXPECT_EQ(only("mud"), (Lines{R"(mud 10.0 {"type":"call_state", "state":"JOINED"})"}));
  struct Case {
    const char* text;
    const char* line;
  };
  // The first text differs from a valid one only in its lower-case state and the second only in
  // its type, so each is refused for exactly one reason.
  const std::vector<Case> cases = {
      {R"({"type":"call_state", "state":"joined"})", "ignore unknown MUD value"},
      {R"({"type":"other", "state":"JOINED"})", "UCC::UI unknown MUD json [{\"type\":\"other\", \"state\":\"JOINED\"}]"},
      {"not json", "UCC::UI fail parse MUD [not json]: "},
  };
  for (const auto& c : cases) {
    qrv_test::ScopedCapture capture;
    onLoop([&] {
      ACallInfo* call = chat->currentCall();
      // Put back to 0, since joining above has set it; otherwise a text that was ignored could not
      // be told from one that was applied.
      call->mudState = 0;
      call->setMUD(*chat, c.text);
      EXPECT_EQ(call->mudState, 0u) << c.text;
    });
    bool found = false;
    for (const auto& l : capture->messages())
      found |= l.find(c.line) != std::string::npos;
    EXPECT_TRUE(found) << c.text;
  }
}

// --- The chat timer and meta types ----------------------------------------------------

TEST_F(ChatActions, ExpiredUploadEntriesAreReportedInSwapRemovalOrder) {
  HistoryChat* chat = makeChat();
  Lines reported;
  onLoop([&] {
    AMember* peer = chat->findMember(kPeer);
    for (const char* id : {"A", "B", "C"}) {
      UCC::UI::UploadInfo u;
      u.uuid = id;
      u.status = 1;
      u.deadline = 0;  // no timeout: expires on the first tick
      peer->uploads.push_back(u);
    }
    EXPECT_FALSE(chat->onTick());
    EXPECT_TRUE(peer->uploads.empty());
  });
  for (const auto& l : events.lines())
    if (l.rfind("upload ", 0) == 0)
      reported.push_back(l);
  // The order comes from filling a removed entry's place with the last one: after A goes, C moves
  // to the front and is checked next, and B comes last.
  EXPECT_EQ(reported, (Lines{"upload A 4", "upload C 4", "upload B 4"}));
}

TEST(MetaTypes, TypeNamesAreExactAndTheForwardMetaKeepsTheQuote) {
  qrv_test::ScopedCapture capture;
  // Type names are case-sensitive: "Quote" is unknown and gives 0, whereas "quote" gives 3.
  EXPECT_EQ(UCC::UI::AMetaMessage::typeOf(R"({"type":"Quote"})"), 0u);
  EXPECT_TRUE(capture->contains("UCC::UI unknown meta type [Quote]"));
  EXPECT_EQ(UCC::UI::AMetaMessage::typeOf(R"({"type":"quote"})"), 3u);
  const size_t lines = capture->messages().size();
  EXPECT_EQ(UCC::UI::AMetaMessage::typeOf(""), 0u);
  // Empty meta is normal for a plain message, so it gives 0 without a log line.
  EXPECT_EQ(capture->messages().size(), lines);

  struct Case {
    const char* label;
    bool guest;
    const char* meta;
    const char* expected;
  };
  // The expected msg_ts is the timestamp's two parts in one number: 1 * 4294967296 + 7 =
  // 4294967303. A guest's forward has no from_uid, other keys of the original meta are kept, and
  // from a broken meta whatever was read before the fault survives.
  const std::vector<Case> cases = {
      {"guest", true, "", R"({"forward":{"msg_ts":4294967303}})"},
      {"user not known", false, R"({"type":"quote","q":1})",
       R"({"forward":{"from_uid":78,"msg_ts":4294967303},"q":1,"type":"quote"})"},
      {"broken meta", false, R"({"type":"quote",)", R"({"forward":{"from_uid":78,"msg_ts":4294967303},"type":"quote"})"},
  };
  for (const auto& c : cases) {
    RefObj::Ptr m = RefObj::Ptr::adopt(new AMessage());
    auto* msg = m.as<AMessage>();
    msg->ts = ts(1, 7);
    msg->authorUID = kPeer;
    msg->metaText = c.meta;
    if (c.guest)
      msg->flags |= AMessage::kGuestAuthor;
    std::string out;
    // The null pointer stands for a sender that is not known; the id is then taken from the
    // message itself.
    UCC::UI::ForwardedMessage::buildMeta(out, *msg, nullptr);
    EXPECT_EQ(out, c.expected) << c.label;
  }
  // Two spellings are accepted because C libraries print a null pointer differently.
  EXPECT_TRUE(capture->contains("UCC::UI sender 78 not found or not ready (nil) for") ||
              capture->contains("UCC::UI sender 78 not found or not ready 0x0 for"));
}

}  // namespace chat_actions_test
