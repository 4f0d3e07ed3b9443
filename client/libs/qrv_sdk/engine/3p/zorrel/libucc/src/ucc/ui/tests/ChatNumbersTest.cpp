// The chat object's number-change message, favourite mark, phone-number
// peers and reconnection, the list's assistant chat, and a message taking a
// newer server version or a delivery status; on the two loops with a
// recording protocol client.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TwoLoops.h"
#include "qrv_test/LogCapture.h"
#include "ucc/CallState.h"
#include "ucc/ConfInvite.h"
#include "ucc/Messages.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/ChatAction.h"
#include "ucc/ui/MessageInfo.h"
#include "ucc/ui/UIClock.h"

namespace chat_numbers_test {

using namespace ucc_ui_test;
using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AChatsList;
using UCC::UI::AMessage;
using UCC::UI::MessageInfo;
using UCC::UserChatID;

constexpr uint64_t kMe = 77;
constexpr uint64_t kPeer = 78;
// The id of a phone-number peer is the number's digits with a high bit set as a mark: "+1 (555)
// 0100" reduces to 15550100, and the mark keeps it apart from a plain account id such as 78.
constexpr uint64_t kPhonePeer = 0x0100000000000000ull | 15550100;
const UserChatID kGroup{0x1000000000000001ull, 0x22, kMe};

// A handle that records the notices and subscriptions sent through it.
class Handle : public UCC::PrivateChat {
 public:
  // Keeps a reference to the fixture's record, so the record has to outlive every handle the
  // protocol client holds.
  explicit Handle(Record& r) : PrivateChat(nullptr), m_r(r) {}
  void sendNotification(const std::string& text, bool, uint64_t) override { m_r.add("notify " + text); }
  void subscribeConference(uint64_t id, bool on) override {
    m_r.add("subscribe " + std::to_string(id) + (on ? " on" : " off"));
  }
  uint32_t sendMessageUserData(uint64_t, const std::string& data) override {
    m_r.add("mud " + data);
    return 1;
  }

 private:
  Record& m_r;
};

// A chat that records the slots these operations call.
class NumberChat : public AChat {
 public:
  NumberChat(AChatInfo* info, UCC::UI::APersona* persona, Record& r) : AChat(info, persona), m_r(r) {}
  void onMessageAdded(AMessage* m, bool) override { m_r.add("added " + m->text); }
  void onMessageChanged(AMessage* m, bool) override { m_r.add("changed " + m->text); }
  void onMessageRemoved(AMessage* m) override { m_r.add("removed " + m->text); }
  // The state is read inside the slot, so the recorded line also shows that the mark was already
  // in place when the slot ran.
  void onFavoriteChanged() override { m_r.add(std::string("favorite ") + (isFavorite() ? "on" : "off")); }

 private:
  Record& m_r;
};

// The list's chats are NumberChats.
class NumberList : public AChatsList {
 public:
  NumberList(UCC::UI::NetClient* net, Record& r) : AChatsList(net), m_r(r) {}
  AChat* createChat(AChatInfo* info) override { return new NumberChat(info, owner(), m_r); }

 private:
  Record& m_r;
};

// The persona is built through the inherited constructor, which takes a client and a uid and has
// no room for a record. The list it creates finds the record here, so start() sets the pointer
// before it makes the loops.
Record* g_events = nullptr;  // the running test's chat events

class NumberPersona : public TestPersona {
 public:
  using TestPersona::TestPersona;
  UCC::UI::BaseChatsList* createChatsList() override { return new NumberList(client(), *g_events); }
};

class ChatNumbers : public ::testing::Test {
 protected:
  // The manual clock is a process-wide switch, which is why TearDown sets it back for the tests
  // that follow.
  void SetUp() override { UCC::UI::UIClock::setManual(true); }
  void TearDown() override {
    // Done here and not left to the destructor: loops is declared before the records, so it would
    // be destroyed after them, while the chats and handles it owns still refer to them.
    loops.reset();
    g_events = nullptr;
    UCC::UI::UIClock::setManual(false);
  }
  // Called by the tests and not from SetUp, because the client flags differ between them and one
  // test starts twice.
  void start(uint32_t flags = 0) {
    g_events = &events;
    loops = std::make_unique<TwoLoops>(flags, false, nullptr, false, [](UCC::UI::NetClient* net, uint64_t uid) {
      return new NumberPersona(net, uid);
    });
    loops->logIn(kMe);
    // Chats other than the openable one get a null handle and stay closed, so their requests end
    // up in the net log. The log is cleared last, to keep the login's own lines out of the counts.
    client().protocol->handleFactory = [this](const UserChatID& id) -> UCC::BaseChat* {
      return id == openable ? new Handle(sent) : nullptr;
    };
    client().netLog.clear();
  }
  TestClient& client() { return *loops->client; }
  AChatsList& list() { return *dynamic_cast<AChatsList*>(client().mainPersona()->chatsList()); }
  // Chats and lists are touched on this loop. The tests read captured locals right after the call,
  // so they depend on it returning only once fn has run.
  void onLoop(const std::function<void()>& fn) { loops->loop.call(fn); }
  size_t netLines(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : client().netLog.lines())
      n += l.rfind(prefix, 0) == 0;
    return n;
  }

  std::unique_ptr<TwoLoops> loops;
  Record events;
  Record sent;
  UserChatID openable;  // the chat whose handle the protocol client holds
};

// In each row the phone chat remembers one own number while the client switches to another. A
// difference puts a system message into the phone chat, equality leaves it empty, and the account
// peer's chat stays empty in either case.
TEST_F(ChatNumbers, ANumberChangeMessageFollowsTheOwnNumberInPhoneChatsOnly) {
  struct Case {
    const char* name;
    uint64_t stored;
    bool storedOtt;
    uint64_t own;
    bool ownOtt;
    const char* userData;  // null: no message
  };
  const Case cases[] = {
      {"first number", 0, false, 5550123, true,
       R"({"type":"user-number-changed","old":{"number":null,"type":null},"new":{"number":"5550123","type":"ott"}})"},
      {"another number", 5550199, true, 5550123, false,
       R"({"type":"user-number-changed","old":{"number":"5550199","type":"ott"},"new":{"number":"5550123","type":"vip"}})"},
      {"the shown number", 5550123, false, 5550123, false, nullptr},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // The list returns the same chat in every row. The own number therefore goes back to 0 and the
    // stored number is overwritten before the change under test, so that nothing carries over from
    // the row before. A failed ASSERT in here leaves only the lambda; the check of the events
    // after it still runs.
    onLoop([&] {
      client().onMyViPChanged(0, false);
      AChat* phone = list().findOrCreatePrivateChatByNumber("+1 (555) 0100");
      ASSERT_EQ(phone->peerUID(), kPhonePeer);
      EXPECT_EQ(phone->peerAddress(), "+15550100");
      phone->info().lastUsedNumber = c.stored;
      phone->info().lastUsedNumberOtt = c.storedOtt;
      AChat* plain = list().findOrCreatePrivateChat(kPeer);
      EXPECT_EQ(plain->peerAddress(), "");
      client().onMyViPChanged(c.own, c.ownOtt);
      EXPECT_EQ(plain->messages().size(), 0u) << "an account peer shows no number";
      AMessage* shown = phone->numberChangeMessage();
      if (!c.userData) {
        EXPECT_EQ(shown, nullptr);
        EXPECT_EQ(phone->messages().size(), 0u);
        return;
      }
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->text, "Phone number changed to " + std::to_string(c.own));
      EXPECT_EQ(shown->userData, c.userData);
      EXPECT_EQ(shown->flags & AMessage::kSystem, AMessage::kSystem);
      // The high half is the server's time and the low half is all ones, the greatest stamp within
      // that time, so the entry sorts after other messages of the same moment.
      EXPECT_EQ(shown->ts.low(), 0xFFFFFFFFu);
      EXPECT_EQ(shown->ts.high(), client().serverTime());
      // A further change replaces it in place; the chat then showing the
      // number removes it.
      const UCC::MessageTS ts = shown->ts;
      client().onMyViPChanged(c.own + 1, c.ownOtt);
      ASSERT_NE(phone->numberChangeMessage(), nullptr);
      EXPECT_EQ(phone->numberChangeMessage()->ts, ts);
      EXPECT_EQ(phone->messages().size(), 1u);
      // Newer information for the same chat. The members are copied because sync treats a member
      // absent from the new record as removed; the number is the one the message announces, which
      // makes the message obsolete. The caller drops its own reference after the sync.
      auto* next = new AChatInfo(phone->id(), 1);
      next->members = phone->info().members;
      next->lastUsedNumber = c.own + 1;
      phone->sync(next);
      next->release();
      EXPECT_EQ(phone->numberChangeMessage(), nullptr);
      EXPECT_EQ(phone->messages().size(), 0u);
    });
    if (c.userData) {
      // In the first row this gives "added" with 5550123, then "changed" and "removed" with
      // 5550124. The second change is reported as a change and not as another addition because the
      // message object and its stamp are kept.
      const std::string text = "Phone number changed to " + std::to_string(c.own);
      const std::string next = "Phone number changed to " + std::to_string(c.own + 1);
      EXPECT_EQ(events.lines(), (std::vector<std::string>{"added " + text, "changed " + next, "removed " + next}));
    }
  }
}

// The mark lives on both the chat and its peer, and each side passes a change on to the other.
// Setting it twice has to give one event, and the value coming back from the other side must not
// start another round.
TEST_F(ChatNumbers, TheFavouriteMarkReachesTheListTheServerAndThePeerOnce) {
  qrv_test::ScopedCapture log;
  start();
  AChat* chat = nullptr;
  onLoop([&] { chat = list().findOrCreatePrivateChat(kPeer); });
  onLoop([&] {
    chat->setFavorite(true, true);
    chat->setFavorite(true, true);
    EXPECT_TRUE(chat->info().appFlags & AChatInfo::kFavorite);
    UCC::UI::AUser* peer = client().mainPersona()->usersList()->findUser(kPeer, UCC::UI::AUsersList::kAny);
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(peer->flags & UCC::UI::AUser::kFavorite) << "the peer takes the mark";
    // The peer's own mark comes back to the chat.
    peer->setFavorite(false, true);
    EXPECT_FALSE(chat->isFavorite());
  });
  // The net log is read only after the loops have settled, since the save is sent on by work that
  // is still queued when the calls above return.
  loops->settle();
  EXPECT_EQ(events.lines(), (std::vector<std::string>{"favorite on", "favorite off"}));
  // 4D:4E are the two halves of the chat id, 77 and 78, in hex: 16 bytes for one favourite chat.
  EXPECT_EQ(client().netLog.count("saveUserData 1 v0 bytes 16 4D:4E"), 1u)
      << "the favourites list is saved with the chat";

  // A group chat has no peer to tell; an unknown peer is logged.
  onLoop([&] {
    // These chats are built by hand and are in no list. The new record starts with one reference;
    // the chat holds its own, so the creator's is released straight away, and the adopting pointer
    // frees the chat at the end of the lambda.
    auto* info = new AChatInfo(kGroup, 2);
    RefObj::Ptr group = RefObj::Ptr::adopt(new NumberChat(info, client().mainPersona(), events));
    info->release();
    group.as<AChat>()->syncFavoriteToUser();
    // A private chat whose peer 4242 was never added as a user, so the search for the peer fails.
    // That has to end in one warning and not in a null access.
    auto* lonely = new AChatInfo(UserChatID(kMe, 4242, kMe), 1);
    RefObj::Ptr unknown = RefObj::Ptr::adopt(new NumberChat(lonely, client().mainPersona(), events));
    lonely->release();
    unknown.as<AChat>()->syncFavoriteToUser();
  });
  size_t warned = 0;
  for (const std::string& m : log->messages())
    warned += m.find("user 4242 not found for favorites PChat") != std::string::npos;
  EXPECT_EQ(warned, 1u);
}

// Peer 0 means that the chat has no other side. With the option such a chat is held apart as the
// assistant; without it, it is an ordinary chat and, being the newest, comes first.
TEST_F(ChatNumbers, ThePeerlessPrivateChatIsTheAssistantOnlyWithTheOption) {
  for (uint32_t flags : {0u, AChatsList::kAssistantOption}) {
    SCOPED_TRACE(flags);
    start(flags);
    onLoop([&] {
      AChat* other = list().findOrCreatePrivateChat(kPeer);
      AChat* assistant = list().findOrCreatePrivateChat(0);
      ASSERT_EQ(assistant->peerUID(), 0u);
      if (flags) {
        EXPECT_EQ(list().assistantChat(), assistant);
        EXPECT_EQ(list().first(), other) << "the assistant stays out of the order";
        EXPECT_EQ(other->next, nullptr);
        // Activity far later than that of any other chat would move an ordinary one to the front,
        // so this shows that the assistant stays out of the order on later touches too and not
        // just when it is created.
        list().touchChat(assistant, assistant->info().la + 100000);
        EXPECT_EQ(list().first(), other);
      } else {
        EXPECT_EQ(list().assistantChat(), nullptr);
        EXPECT_EQ(list().first(), assistant);
      }
    });
    // The next pass needs a client built with the other flags, so the first one is taken down
    // before start() runs again.
    loops.reset();
  }
}

// Goes through the states a chat can be in when the connection returns: unresolved, being
// activated, without an id, and in a joined call. The net log is cleared between the stages so
// that each count covers one resync.
TEST_F(ChatNumbers, ResyncRestartsWhatTheChatWasDoing) {
  start();
  // An unresolved chat is resolved before and after; an activation is
  // repeated.
  AChat* chat = nullptr;
  onLoop([&] {
    chat = list().findOrCreatePrivateChat(kPeer);
    chat->resync();
  });
  loops->settle();
  // One request comes from creating the chat and the other from the resync; a resync that trusted
  // the earlier request would leave the count at 1.
  EXPECT_EQ(netLines("getChat " + chat->id().logText()), 2u);
  client().netLog.clear();
  onLoop([&] {
    // The state is set by hand so that the activation is the one thing left to restart. With the
    // chat unresolved, or with activity after the read mark, a getChat line would appear as well
    // and spoil the count below.
    chat->info().setResolved(true);
    chat->info().la = 0;  // no activity after the read mark
    chat->flags |= AChat::kActivating;
    chat->resync();
  });
  loops->settle();
  EXPECT_EQ(netLines("getChat "), 0u) << "resolved and nothing unread";
  EXPECT_EQ(netLines("loadChat 0 " + chat->id().logText()), 1u) << "the activation asks for the chat again";

  // A chat without an id starts on the server.
  AChat* fresh = nullptr;
  // The first start is sent and settled before the log is cleared, so the startRoom line counted
  // below can come only from the resync.
  onLoop([&] { fresh = list().startGroupChat({kPeer}, "Fresh", nullptr); });
  loops->settle();
  client().netLog.clear();
  onLoop([&] { fresh->resync(); });
  loops->settle();
  EXPECT_EQ(netLines("startRoom 0 [Fresh]"), 1u);

  // A joined call is announced again once the chat opens.
  openable = kGroup;
  RefObj::Ptr group;
  onLoop([&] {
    auto* info = new AChatInfo(kGroup, 2);
    info->members[kMe];
    info->members[kPeer];
    info->setResolved(true);
    group = RefObj::Ptr::adopt(new NumberChat(info, client().mainPersona(), events));
    info->release();
    AChat* g = group.as<AChat>();
    g->initMembers();
    auto* invite = new UCC::ConfInvite();
    invite->callId = 31;
    invite->texts[0] = "uuid-31";
    invite->texts[2] = R"({"tcc_id":"t"})";  // a server's invite carries its call's details
    g->onConfInvite(invite);
    invite->release();
    // Written straight into the call and not through setCallState, which would send a notice
    // itself. The notice found in the record therefore comes from the resync.
    g->currentCall()->ownState = UCC::CallJoined;
    g->resync();
    EXPECT_TRUE(g->isOpen());
  });
  // The state goes out again; the subscription follows only a change of it.
  const std::vector<std::string> wanted{"notify {\"type\":\"call_state\", \"call_id\":31, \"state\":\"JOINED\"}"};
  // Other traffic on the handle is left out. Subscription lines are kept on purpose: the expected
  // list has none, which proves that no second subscription goes out.
  std::vector<std::string> got;
  for (const std::string& l : sent.lines())
    if (l.rfind("notify {\"type\":\"call", 0) == 0 || l.rfind("subscribe", 0) == 0)
      got.push_back(l);
  EXPECT_EQ(got, wanted);
  // Drops the last held reference on the loop, where the chat was built and used.
  onLoop([&] { group.reset(); });
}

// --- Messages taking newer versions -----------------------------------------------

RefObj::Ptr serverMessage(uint64_t sender, const std::string& text, const std::string& meta = "",
                          const std::string& userData = "", const std::string& mds = "") {
  // The author and texts vary while the stamps are fixed, so two messages made here count as
  // versions of one message. The edit stamp 0x100000005 lies a little after the message's own
  // 0x100000001, which leaves room for older and newer status times.
  auto* m = new UCC::ChatMessage();
  m->sender = sender;
  m->text = text;
  m->stamp = UCC::MessageTS(0x100000001ull);
  m->edited = UCC::MessageTS(0x100000005ull);
  m->texts[UCC::ChatMessage::Text16] = meta;
  m->texts[UCC::ChatMessage::Text17] = userData;
  m->texts[UCC::ChatMessage::Text69] = mds;
  return RefObj::Ptr::adopt(m);
}

// An action that only marks a message as being worked on while it lives.
class IdleAction : public UCC::UI::ChatMessageAction {
 public:
  // Needs no chat, since nothing is ever sent: creating it over a message is enough to make that
  // message count as busy, and the overrides are empty.
  explicit IdleAction(AMessage* m) : ChatMessageAction(nullptr, "IdleAction", m) {}
  void run(UCC::BaseChat&) override {}
  void setText(const std::string&) override {}
  void setMeta(const std::string&) override {}
  void setAppMeta(const std::string&) override {}
  void setAltText(const std::string&) override {}
  void setEntries(const std::vector<std::array<uint8_t, 16>>&) override {}
};

// Uses the same stamp as serverMessage. The kind is a parameter so that a row can offer a record
// of another kind for the same place.
MessageInfo infoOf(RefObj::Ptr message, uint32_t kind = MessageInfo::kMessage) {
  MessageInfo info;
  info.kind = kind;
  info.ts = UCC::MessageTS(0x100000001ull);
  info.message = std::move(message);
  return info;
}

// sync() takes content only from the same author and the same kind, and returns whether anything
// changed. Each row starts again from "hello" with user data "data" and lists what must be left
// afterwards, so a refused version is checked for leaving every field alone.
TEST(MessageSync, ANewerVersionOfTheSameAuthorAndKindIsTaken) {
  const std::string liveCall = R"({"type":"TCC","version":2,"status":"live"})";
  const std::string joined = R"({"type":"call_state", "state":"JOINED"})";
  struct Case {
    const char* name;
    MessageInfo next;
    bool busy;  // a chat action works on the message
    bool changed;
    std::string text, userData, mds;
  };
  // Empty user data means that none was sent, and the old value stays. In the busy row the new
  // text is ignored because an action is still working on the message, but the delivery status is
  // taken, so sync still reports a change.
  const Case cases[] = {
      {"same content", infoOf(serverMessage(5, "hello", "", "data")), false, false, "hello", "data", ""},
      {"edited text", infoOf(serverMessage(5, "hello!", "", "data")), false, true, "hello!", "data", ""},
      {"empty user data keeps it", infoOf(serverMessage(5, "hello")), false, false, "hello", "data", ""},
      {"another author", infoOf(serverMessage(6, "forged")), false, false, "hello", "data", ""},
      {"another kind", infoOf(serverMessage(5, "joined"), MessageInfo::kJoin), false, false, "hello", "data", ""},
      {"busy: delivery status only", infoOf(serverMessage(5, "new text", "", "", "delivered")), true, true, "hello",
       "data", "delivered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefObj::Ptr held = RefObj::Ptr::adopt(UCC::UI::messageFromInfo(infoOf(serverMessage(5, "hello", "", "data"))));
    auto* m = held.as<AMessage>();
    // Declared after the message holder and so destroyed before it: the action ends while its
    // message still exists.
    RefObj::Ptr action = c.busy ? RefObj::Ptr::adopt(new IdleAction(m)) : RefObj::Ptr();
    EXPECT_EQ(m->sync(c.next), c.changed);
    EXPECT_EQ(m->text, c.text);
    EXPECT_EQ(m->userData, c.userData);
    EXPECT_EQ(m->mdsCode, c.mds);
  }
  // A call message is a system entry unless its user state reads 4.
  RefObj::Ptr held = RefObj::Ptr::adopt(UCC::UI::messageFromInfo(infoOf(serverMessage(5, "", liveCall))));
  auto* call = held.as<AMessage>();
  EXPECT_EQ(call->flags & AMessage::kSystem, 0u) << "no user data: state 4";
  // The newer version brings the user state JOINED, which reads 2. It is no longer 4, so the call
  // turns into a system entry, and that alone has to count as a change.
  EXPECT_TRUE(call->sync(infoOf(serverMessage(5, "", liveCall, joined))));
  EXPECT_EQ(call->flags & AMessage::kSystem, AMessage::kSystem);
}

// The status and the edit stamp are updated separately. A newer time moves the stamp from
// 0x100000005 to 0x100000009; a later update carrying 0x100000002 still replaces the code with
// "read" but must not pull the stamp back. Repeating a status returns false.
TEST(MessageSync, ADeliveryStatusMovesTheEditStampOnlyForward) {
  RefObj::Ptr held = RefObj::Ptr::adopt(UCC::UI::messageFromInfo(infoOf(serverMessage(5, "hello"))));
  auto* m = held.as<AMessage>();
  ASSERT_EQ(m->editTs.value, 0x100000005ull);
  UCC::UI::DeliveryStatus status{UserChatID(), UCC::MessageTS(0x100000001ull), UCC::MessageTS(0x100000009ull),
                                 "delivered", "phone"};
  EXPECT_TRUE(m->applyMDS(status));
  EXPECT_EQ(m->editTs.value, 0x100000009ull);
  EXPECT_FALSE(m->applyMDS(status)) << "the same status again";
  EXPECT_TRUE(m->updateMDS("read", "phone", UCC::MessageTS(0x100000002ull)));
  EXPECT_EQ(m->mdsCode, "read");
  EXPECT_EQ(m->editTs.value, 0x100000009ull) << "an older time leaves the stamp";
}

}  // namespace chat_numbers_test
