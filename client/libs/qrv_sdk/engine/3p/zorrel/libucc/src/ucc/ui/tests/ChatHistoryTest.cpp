// A chat's message history on the two loops with a recording chat handle:
// the order of pending and confirmed messages, confirmations (also by a
// history copy and after the server's copy), edits during a send, deletion,
// the read mark and unread counting, end-of-call entries, older-history
// requests with their refusals, conference chats' join messages and the
// queue behind a message's link previews.
#include <gtest/gtest.h>

#include "ChatFixture.h"
#include "qrv_test/LogCapture.h"

namespace chat_history_test {

using namespace chat_fixture;

// Drives one chat's history through sends, server copies, answers, edits, calls and history
// requests, and checks both what went out and what the chat holds. A typical test makes a chat,
// creates messages, notes the cookie of the request and then plays its answer. g_cookie gives the
// cookie of the latest send, so the one before it is reached by subtracting 1. Outgoing chat
// packets are checked in sent, callbacks in events and network requests in the client's netLog.
// Lists and records run on across steps, so expected counts often include earlier ones.
TEST_F(ChatHistory, AMessageForOneReceiverNamesItAndIsMarkedPrivateOnBothSides) {
  constexpr uint32_t kPrivate = AMessage::kPrivate;
  constexpr uint32_t kToGuest = AMessage::kToGuest;
  struct Case {
    const char* label;
    uint64_t member;
    const char* guest;
    const char* line;
    uint32_t flags;
  };
  // Each row serves both directions: the line and flags expected of the send, then the flags and
  // receiver expected of the arriving copy.
  const Case cases[] = {
      {"to everyone", 0, "", "message [hi]", 0},
      {"to a member", kPeer, "", "message [hi] to 78", kPrivate},
      {"to a guest by its id text", 0, "7", "message [hi] to guest 7", kPrivate | kToGuest},
  };
  HistoryChat* chat = makeChat(4, UserChatID(0x3000000000000042ull, 1, kMe));
  uint32_t stamp = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one chat and one record, and each compares the whole record.
    sent.clear();
    uint32_t flags = 0;
    std::string guestId;
    onLoop([&] {
      OutgoingMessage out;
      out.text = "hi";
      out.authorUID = c.member;
      out.guestName = c.guest;
      chat->sendMessage(out);
      // kOwn is masked out because the table holds only the privacy flags. The arriving copy comes
      // from kPeer and needs no mask.
      flags = out.createdMessage.as<AMessage>()->flags & ~AMessage::kOwn;
      guestId = out.createdMessage.as<AMessage>()->guestId;
    });
    EXPECT_EQ(sent.lines(), Lines{c.line});
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(guestId, c.guest);

    // The same message arriving: the body's value names the member, the
    // receiver text the guest.
    uint32_t arrived = 0;
    uint64_t receiver = 0;
    onLoop([&] {
      auto* m = new UCC::ChatMessage();
      // Stamps run 301, 302, 303, one for each case.
      m->stamp = m->edited = ts(++stamp);
      m->sender = kPeer;
      m->text = "hi";
      m->value = c.member;
      m->texts[UCC::ChatMessage::TextPairFirst] = c.guest;
      UCC::UI::MessageInfo info;
      info.chat = chat->id();
      info.kind = UCC::UI::MessageInfo::kMessage;
      info.ts = ts(stamp);
      info.message = RefObj::Ptr::adopt(m);
      // Builds the message straight from the info without placing it in the history. It is
      // released when the lambda ends, so the values are copied out first.
      RefObj::Ptr made = RefObj::Ptr::adopt(UCC::UI::messageFromInfo(info));
      arrived = made.as<AMessage>()->flags;
      receiver = made.as<AMessage>()->receiverUid;
    });
    EXPECT_EQ(arrived, c.flags);
    // For the guest row this expects 0: a guest is named by the receiver text, never by a member
    // id.
    EXPECT_EQ(receiver, c.member);
  }
}

// Pending messages stay behind confirmed ones whatever the order of arrival: "later" comes after
// both sends but is listed second, at 200.0.
TEST_F(ChatHistory, PendingMessagesSortLastInOrderAndAreReplacedWhenConfirmed) {
  HistoryChat* chat = makeChat();
  serverMessage(chat, ts(100), kPeer, "hello");
  AMessage* first = send(chat, "one");
  AMessage* second = send(chat, "two");
  serverMessage(chat, ts(200), kPeer, "later");
  ASSERT_EQ(sent.lines(), (Lines{"message [one]", "message [two]"}));
  // Belongs to "two", the last send; "one" has the cookie before it.
  const uint32_t secondCookie = g_cookie.load();
  const std::vector<std::string> o = order(chat);
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(o[1], "200.0 later");
  // Only the end of the line is compared, as the provisional stamp of a pending message is not
  // known here.
  EXPECT_EQ(o[2].substr(o[2].size() - 3), "one");
  EXPECT_EQ(o[3].substr(o[3].size() - 3), "two");
  MessageTS formerFirst;
  onLoop([&] {
    EXPECT_TRUE(first->isPending());
    // Saved before the answer, which overwrites ts with the server's stamp.
    formerFirst = first->ts;
  });

  events.clear();
  answer(secondCookie - 1, ProgressStatus::Done, ts(300, 1));
  EXPECT_EQ(events.lines(), (Lines{"sent 300.1 was " + formerFirst.text()}));
  onLoop([&] {
    EXPECT_EQ(first->ts.value, ts(300, 1));
    EXPECT_EQ(first->serverTs.value, ts(300, 1));
    EXPECT_EQ(first->activeAction, nullptr);  // unchanged: the action ended
    EXPECT_TRUE(second->isPending());
    EXPECT_EQ(chat->messages().newest(), second);
    // The same object is now found under its new stamp, so the confirmation moved it rather than
    // adding a copy.
    EXPECT_EQ(chat->messages().findMessage(ts(300, 1)), first);
  });
}

TEST_F(ChatHistory, ConfirmationsByTheServersCopyOrByAHistoryCopyLeaveOneMessage) {
  HistoryChat* chat = makeChat();
  // The server's copy of the message first, then the answer to the send.
  AMessage* pending = send(chat, "raced");
  const uint32_t cookie = g_cookie.load();
  // Without approve this copy is placed as a second message at 500.0, beside the pending one.
  serverMessage(chat, ts(500), kMe, "raced");
  events.clear();
  qrv_test::ScopedCapture capture;
  answer(cookie, ProgressStatus::Done, ts(500));
  EXPECT_TRUE(capture->contains("UCC::UI::ChatMessagesManager::approveMessage message with TS 500.0 found"));
  // The record reads the stamp at the time of the callback, so the pending message already carries
  // 500.0 when its removal is reported. The server's copy is the one that stays.
  EXPECT_EQ(events.lines(), (Lines{"removed 500.0"}));
  onLoop([&] {
    EXPECT_EQ(chat->messages().size(), 1u);
    // pending may be gone by now, so only its address is compared.
    EXPECT_NE(chat->messages().findMessage(ts(500)), pending);
  });

  // A synchronised copy with the same text and meta confirms the pending
  // message before its own answer, which then only finds it unchanged.
  send(chat, "synced");
  const uint32_t second = g_cookie.load();
  events.clear();
  // Approve is set, so the matching text and meta turn the pending message into 600.0.
  AMessage* placed = serverMessage(chat, ts(600), kMe, "synced", false, true);
  EXPECT_TRUE(capture->contains("UCC::UI send message 600.0 approved by history"));
  // One event in all means that no "added" came with the confirmation. The former stamp is
  // provisional, so only the start of the line is checked.
  EXPECT_EQ(events.lines().size(), 1u);
  EXPECT_EQ(events.lines().at(0).rfind("sent 600.0 was ", 0), 0u);
  answer(second, ProgressStatus::Done, ts(600));
  onLoop([&] {
    // The copy of "raced" and the confirmed "synced".
    EXPECT_EQ(chat->messages().size(), 2u);
    EXPECT_EQ(chat->messages().findMessage(ts(600)), placed);
    EXPECT_TRUE(chat->actions().empty());
  });
}

TEST_F(ChatHistory, AnEditDuringTheSendRestartsItAndADeleteSendsTheMessageEmpty) {
  HistoryChat* chat = makeChat();
  AMessage* m = send(chat, "draft");
  const uint32_t cookie = g_cookie.load();
  // The first send is still unanswered. The edit puts out no packet of its own yet; the new text
  // follows after the answer, which brings the stamp 700.0 that the edit has to name.
  onLoop([&] { chat->editMessage(m, "final", {}); });
  qrv_test::ScopedCapture capture;
  answer(cookie, ProgressStatus::Done, ts(700));
  EXPECT_TRUE(capture->contains("UCC::UI send/edit message incomplete, restart action ..."));
  EXPECT_EQ(sent.lines(), (Lines{"message [draft]", "message [final] edits 700.0"}));
  // The cookie is read again because the restarted action has sent a second request.
  answer(g_cookie.load(), ProgressStatus::Done, ts(700));
  EXPECT_TRUE(capture->contains("UCC::UI send/edit message completed"));
  onLoop([&] {
    EXPECT_TRUE(chat->actions().empty());
    EXPECT_EQ(m->text, "final");
    // A deletion goes out as an edit of 700.0 with an empty body. The message object stays in
    // place, and its text is empty before any answer arrives.
    chat->deleteMessage(m);
  });
  EXPECT_EQ(sent.lines().back(), "message [] edits 700.0");
  onLoop([&] { EXPECT_TRUE(m->text.empty()); });
}

TEST_F(ChatHistory, AFailedSendStaysListedAndGoesOutAfterReopening) {
  HistoryChat* chat = makeChat();
  send(chat, "again");
  qrv_test::ScopedCapture capture;
  answer(g_cookie.load(), ProgressStatus::Failed, 0, 5, "nope");
  EXPECT_TRUE(capture->contains("UCC::UI::SendMessageAction fail, error 5: nope"));
  // Still one packet: the failure does not trigger a resend by itself, though the action stays
  // listed.
  EXPECT_EQ(sent.count("message [again]"), 1u);
  onLoop([&] {
    EXPECT_EQ(chat->actions().size(), 1u);
    // Dropping the connection and binding again reopens the chat, and the action kept from the
    // failed send goes out a second time.
    chat->onDisconnected();
    chat->bind();
  });
  EXPECT_EQ(sent.count("message [again]"), 2u);
}

TEST_F(ChatHistory, ReadMarkAndUnreadCount) {
  HistoryChat* chat = makeChat();
  onLoop([&] { chat->setVisible(false); });
  // Only pending messages: 0.0 finds nothing newer than the mark.
  send(chat, "mine");
  sent.clear();
  onLoop([&] {
    chat->messages().updateMRS(MessageTS());
    // A pending message offers no confirmed stamp to take, so the mark stays unset and no packet
    // is sent.
    EXPECT_TRUE(chat->messages().mrs().first.isNone());
  });
  EXPECT_TRUE(sent.lines().empty());

  serverMessage(chat, ts(10), kPeer, "a");
  serverMessage(chat, ts(20), kMe, "own");
  AMessage* sys = serverMessage(chat, ts(30), kPeer, "system");
  // Flagged only after it was placed, so the count must go by the flags as they are when it is
  // asked.
  onLoop([&] { sys->flags |= AMessage::kSystem; });
  serverMessage(chat, ts(40), kPeer, "b", false, false, "", ts(45));  // edited later
  onLoop([&] {
    // Own, system and pending ones never count.
    EXPECT_EQ(chat->messages().unreadCount(), 2u);
    EXPECT_TRUE(chat->messages().hasUnread());
    // A mark at 10 covers "a", which leaves "b".
    chat->messages().setMRS(UCC::MRSInfo{ts(10), 0});
    EXPECT_EQ(chat->messages().unreadCount(), 1u);
    // 0.0: the newest confirmed message's edit stamp.
    chat->messages().updateMRS(MessageTS());
    // The newest confirmed message has stamp 40 but was edited at 45, and the mark takes the later
    // value.
    EXPECT_EQ(chat->messages().mrs().first.value, ts(45));
    EXPECT_EQ(chat->messages().unreadCount(), 0u);
    EXPECT_FALSE(chat->messages().hasUnread());
  });
  // One packet in all: setMRS() takes over a mark from the server and sends nothing, while
  // updateMRS() sends.
  EXPECT_EQ(sent.lines(), (Lines{"mrs 45.0"}));
  // A later mark moves the one waiting action; the server's copy of it
  // ends the action.
  onLoop([&] {
    chat->messages().updateMRS(ts(46));
    EXPECT_EQ(chat->messages().mrsAction()->readMark().value, ts(46));
    // The server's mark has reached the 46 that the action was waiting for, so nothing is left to
    // report.
    EXPECT_TRUE(chat->messages().setMRS(UCC::MRSInfo{ts(46), 0}));
    EXPECT_EQ(chat->messages().mrsAction(), nullptr);
  });
}

// The call starts at its stamp, 100, and ends at its edit stamp, 160. The messages at 120 and 130
// fall between, so an extra entry is made at 160 to show where the call ended.
TEST_F(ChatHistory, AFinishedCallWithMessagesDuringItGetsOneEndCallEntry) {
  HistoryChat* chat = makeChat();
  const std::string finished = R"({"type":"TCC","status":"finished"})";
  serverMessage(chat, ts(100), kPeer, "", false, false, finished, ts(160));
  serverMessage(chat, ts(120), kPeer, "during the call");
  serverMessage(chat, ts(130), kPeer, "also during");
  serverMessage(chat, ts(100), kPeer, "", false, false, finished, ts(160));  // again, unchanged
  const std::vector<std::string> o = order(chat);
  // The call, two messages and one end entry; placing the same finished call again added neither a
  // second call nor a second end.
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(o[3], "160.0 ");
  onLoop([&] {
    AMessage* call = chat->messages().findMessage(ts(100));
    AMessage* end = chat->messages().findMessage(ts(160));
    EXPECT_EQ(end->kind, 4u);
    EXPECT_TRUE(end->flags & AMessage::kSystem);
    // Call and end entry point at each other, so either one leads to the other.
    EXPECT_EQ(call->link, end);
    EXPECT_EQ(end->link, call);
  });

  // A call followed only by later messages gets none.
  serverMessage(chat, ts(200), kPeer, "", false, false, finished, ts(210));
  serverMessage(chat, ts(220), kPeer, "after");
  EXPECT_EQ(order(chat).size(), 6u);
}

TEST_F(ChatHistory, HistoryRequestsOneAtATimeARefusalFreesTheRequestAnAbortKeepsIt) {
  HistoryChat* chat = makeChat(3);
  const std::string req = "requestHistory 0 " + kGroup.logText() + " from 0.0 count 50 older";
  qrv_test::ScopedCapture capture;
  // Of three requests one goes out: the first asks for nothing, the second is sent, and the third
  // meets the second still pending.
  onLoop([&] {
    chat->messages().requestHistory(0);
    chat->messages().requestHistory(50);
    chat->messages().requestHistory(50);
  });
  EXPECT_TRUE(capture->contains("UCC::UI Ignore history request for chat G:1000000000000001:22@77 with zero quantity"));
  EXPECT_TRUE(capture->contains("UCC::UI Ignore history request for chat G:1000000000000001:22@77, have pending request"));
  EXPECT_EQ(client().netLog.count(req), 1u);

  // A refusal: reported, and a new request goes out.
  answer(client().protocol->lastHistoryCookie.load(), ProgressStatus::Failed, 0, 0x800005, "denied");
  EXPECT_EQ(events.count("historyFailed 8388613 denied"), 1u);
  onLoop([&] { chat->messages().requestHistory(50); });
  EXPECT_EQ(client().netLog.count(req), 2u);

  // An aborted one stays marked: a new request is refused, resync sends it.
  answer(client().protocol->lastHistoryCookie.load(), ProgressStatus::Failed, 0, ProgressStatus::kAborted,
         "Command aborted");
  onLoop([&] {
    EXPECT_EQ(chat->messages().requested(), 50u);
    // Refused, since the aborted 50 are still pending. resync() then repeats the old request with
    // its count of 50, which is why the same line is counted a third time.
    chat->messages().requestHistory(20);
    chat->messages().resync();
  });
  EXPECT_EQ(client().netLog.count(req), 3u);

  // The answer: 20 of 50 exhausts the history and moves the start.
  answer(client().protocol->lastHistoryCookie.load(), ProgressStatus::Done, ts(90), 0, "", 20);
  EXPECT_EQ(events.count("historyLoaded 20"), 1u);
  onLoop([&] {
    EXPECT_TRUE(chat->messages().historyExhausted());
    EXPECT_EQ(chat->messages().loadFrom().value, ts(90));
    EXPECT_EQ(chat->messages().requested(), 0u);
  });
  // With a confirmed message resync asks for what came after it.
  serverMessage(chat, ts(95), kPeer, "x", true);
  onLoop([&] { chat->messages().resync(); });
  // With a confirmed message at 95.0 resync() asks for newer entries from there, not for older
  // history.
  EXPECT_EQ(client().netLog.count("requestChatSync 0 " + kGroup.logText() + " from 95.0"), 1u);
}

TEST_F(ChatHistory, AHistoryRequestOfAChatNotYetStartedGoesOutWhenItGetsItsId) {
  // Both parts of the id are 0, so there is no chat yet that a request could name; the request is
  // held back.
  HistoryChat* chat = makeChat(2, UserChatID(0, 0, kMe));
  onLoop([&] { chat->messages().requestHistory(30); });
  EXPECT_EQ(client().netLog.count("requestHistory 0 " + kGroup.logText() + " from 0.0 count 30 older"), 0u);
  onLoop([&] {
    // The id has to be set before onChatStarted(), because the held request is built from it.
    chat->info().id = kGroup;
    chat->messages().onChatStarted();
  });
  EXPECT_EQ(client().netLog.count("requestHistory 0 " + kGroup.logText() + " from 0.0 count 30 older"), 1u);
}

TEST_F(ChatHistory, ConferenceChatsDropJoinAndLeaveMessages) {
  const UserChatID conf{0x3000000000000009ull, 0x9, kMe};
  HistoryChat* chat = makeChat(4, conf);
  HistoryChat* group = makeChat(2);
  for (uint32_t kind : {1u, 2u}) {
    // The same two kinds go to both chats: the conference chat gives null for them, the group
    // places them.
    EXPECT_EQ(serverMessage(chat, ts(10 + kind), kPeer, "", false, false, "", 0, kind), nullptr) << kind;
    EXPECT_NE(serverMessage(group, ts(10 + kind), kPeer, "", false, false, "", 0, kind), nullptr) << kind;
  }
  EXPECT_NE(serverMessage(chat, ts(20), kPeer, "text"), nullptr);
  onLoop([&] { EXPECT_EQ(chat->messages().size(), 1u); });
}

// Only the first message has a link and gets a pre-processor, yet the second waits too, or it
// would overtake the first.
TEST_F(ChatHistory, AMessageWithLinksAndTheOnesBehindItWaitForItsPreviews) {
  HistoryChat* chat = makeChat();
  AMessage* linked = send(chat, "see https://example.test/page");
  AMessage* behind = send(chat, "and this");
  AMessage* other = nullptr;
  EXPECT_TRUE(sent.lines().empty());
  onLoop([&] {
    EXPECT_TRUE(chat->messages().isQueued(linked));
    EXPECT_TRUE(chat->messages().isQueued(behind));
    EXPECT_EQ(chat->messages().preProcessorCount(), 1u);
    linked->appMeta.clear();
  });
  onLoop([&] { chat->preProcessor(0)->finish(); });
  // Both go out in their order once the previews are ready.
  EXPECT_EQ(sent.lines(), (Lines{"message [see https://example.test/page]", "message [and this]"}));
  onLoop([&] {
    // Still readable because the fixture holds its own reference; the manager has already let go
    // of it.
    EXPECT_TRUE(chat->preProcessor(0)->composed);
    EXPECT_EQ(chat->messages().queueSize(), 0u);
    EXPECT_EQ(chat->messages().preProcessorCount(), 0u);
  });
  // A message without links behind a confirmed one goes at once.
  answer(g_cookie.load() - 1, ProgressStatus::Done, ts(800));
  other = send(chat, "plain");
  EXPECT_EQ(sent.lines().back(), "message [plain]");
  (void)other;
}

// No answer is played here: the action ends once the notice is sent, unlike a message send, which
// waits for its confirmation.
TEST_F(ChatHistory, ASentReactionNoticeEndsItsAction) {
  HistoryChat* chat = makeChat();
  AMessage* m = serverMessage(chat, ts(10), kPeer, "nice");
  onLoop([&] { chat->setEmoji(m, 3); });
  EXPECT_EQ(sent.lines().size(), 1u);
  // The finished action is removed by posted work, so the loops must catch up before the list is
  // checked.
  settle();
  onLoop([&] { EXPECT_TRUE(chat->actions().empty()); });
}

}  // namespace chat_history_test
