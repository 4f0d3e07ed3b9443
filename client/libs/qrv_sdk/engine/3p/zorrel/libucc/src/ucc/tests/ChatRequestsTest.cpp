// Chat requests and the chats the client holds, on an in-memory stream: what
// each request sends, what the listener hears of its replies, and how room
// versions, member marks, channels and drops behave.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChatFeed.h"
#include "common/SOM.h"
#include "qrv_test/LogCapture.h"
#include "ucc/Chats.h"
#include "ucc/Client.h"
#include "ucc/Requests.h"

namespace {

using qrv_test::contact;
using qrv_test::Feed;
using qrv_test::Pkt;
using qrv_test::Sent;

constexpr uint64_t kMe = 1001, kPeer = 2002, kThird = 3003;
constexpr uint64_t kRoom = 0x1000000000000002ull;
const std::string kPrivateText = "P:3E9:7D2@1001";
const std::string kRoomText = "G:1000000000000002:0@1001";

constexpr uint32_t kReply = 0x1, kFinal = 0x3, kReplay = 0x8;

// A feed logged in as 1001 with a handle over its implementation.
struct Logged {
  Logged() {
    f.login();
    client = std::make_unique<UCC::Client>(f.client);
    mark = f.lines().size();
  }
  ~Logged() {
    client.reset();
    f.drain();
  }
  // The lines since the last call.
  std::vector<std::string> fresh() {
    auto out = f.linesAfter(mark);
    mark = f.lines().size();
    return out;
  }
  Sent lastSent() { return f.sent().back(); }

  Feed f;
  std::unique_ptr<UCC::Client> client;
  size_t mark = 0;
};

Pkt ok(uint32_t id, uint32_t flags = kFinal) { return Pkt(1, flags, id); }

Pkt message(uint32_t flags, uint32_t id, uint64_t high, uint64_t low, uint64_t sender, uint64_t stamp,
            const std::string& text) {
  return Pkt(18, flags, id, 80).at64(16, high).at64(24, low).at64(48, sender).at64(56, stamp).str(15, text);
}

Pkt roomLaunch(uint64_t version, uint32_t tag = 7) {
  return Pkt(13, 0, 0, 48).at64(16, kRoom).at32(32, tag).at64(40, version);
}

// A room event: 14 join, 15 kick (member at 40, actor at 56, version at 72).
Pkt roomEvent(uint32_t type, uint32_t flags, uint32_t id, uint64_t member, uint64_t version, uint64_t replaced = 0) {
  Pkt p(type, flags, id, type == 14 ? 80 : 64);
  p.at64(16, kRoom).at64(40, member).at64(56, kMe).at64(72, version);
  if (type == 14) p.at64(88, replaced);
  return p;
}

// Member records of key 50: user id, first mark, second mark.
std::string members(const std::vector<std::array<uint64_t, 3>>& records) {
  std::string out;
  for (const auto& r : records) out.append(reinterpret_cast<const char*>(r.data()), 24);
  return out;
}

std::string progress(const char* what, uint32_t cookie, uint32_t state, const std::string& rest) {
  return std::string(what) + " 0 cookie " + std::to_string(cookie) + " state " + std::to_string(state) + " " + rest;
}

const std::string kDone = "code 0x0 [] kind 0 id P:0:0@0 v 0 n 0 n2 0 c 0";
const std::string kAborted = "code 0x10004 [Command aborted] kind 0 id P:0:0@0 v 0 n 0 n2 0 c 0";

class ChatRequestsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
};

// Each history kind: the packet it sends and what its replies give the
// listener.
TEST_F(ChatRequestsTest, HistoryKindsSendTheirEntriesAndReportTheirReplies) {
  struct Case {
    const char* name;
    std::function<uint32_t(UCC::Client&)> ask;
    uint8_t kind;
    std::vector<uint32_t> keys;
    std::vector<std::string> replies;  // for request id 2
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"history, newer",
       [](UCC::Client& c) { return c.requestHistory(0, kMe, kPeer, 0x500000000ull, 20, 1); },
       1,
       {22, 19, 21, 41},
       {message(kReply | kReplay, 2, kMe, kPeer, kPeer, 0x500000001ull, "one"),
        ok(2).u64(1, 1).u64(11, 0x500000002ull)},
       {"started 2", "chatmessage 0 " + kPrivateText + " 2002 [one] 21474836481 cookie 1 sync 0 loaded 1",
        "history kind 1", progress("history", 1, 3, "code 0x0 [] kind 0 id P:0:0@0 v 21474836482 n 1 n2 0 c 0"),
        "finished 2"}},
      {"sync of every chat",
       [](UCC::Client& c) { return c.requestSync(0, 0x600000000ull, 0, 0); },
       3,
       {19},
       {message(kReply | kReplay, 2, kMe, kPeer, kMe, 0x600000001ull, "mine"), ok(2)},
       {"started 2", "chatmessage 0 " + kPrivateText + " 1001 [mine] 25769803777 cookie 1 sync 1 loaded 1",
        "history kind 3", progress("history", 1, 3, kDone), "finished 2"}},
      {"flush time",
       [](UCC::Client& c) { return c.requestFlushTime(); },
       4,
       {},
       {ok(2).u64(11, 0x700000000ull)},
       {"started 2", "history kind 4", progress("history", 1, 3, "code 0x0 [] kind 0 id P:0:0@0 v 30064771072 n 0 n2 0 c 0"),
        "finished 2"}},
      {"drop chat, refused",
       [](UCC::Client& c) { return c.requestDropChat(UCC::UserChatID(kMe, kPeer, kMe), 9, true); },
       5,
       {22, 20, 43},
       {Pkt(2, kFinal, 2).u32(1, 4).str(2, "No such chat")},
       {"started 2", "history kind 5",
        progress("history", 1, 4, "code 0x800004 [No such chat] kind 0 id P:0:0@0 v 0 n 0 n2 0 c 0"), "finished 2"}},
      {"search",
       [](UCC::Client& c) { return c.searchMessages(kMe, kPeer, "needle", "", "third", 0, 5); },
       6,
       {22, 15, 16, 21},
       {message(kReply | kReplay, 2, kMe, kPeer, kPeer, 0x500000001ull, "a needle"), ok(2).u32(1, 1)},
       {"started 2", "chatmessage 0 " + kPrivateText + " 2002 [a needle] 21474836481 cookie 1 sync 0 loaded 1",
        "history kind 6", progress("history", 1, 3, "code 0x0 [] kind 0 id P:0:0@0 v 0 n 1 n2 0 c 0"),
        "finished 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logged l;
    EXPECT_EQ(c.ask(*l.client), 1u);
    l.f.drain();
    const Sent sent = l.lastSent();
    EXPECT_EQ(sent.type, 24u);
    EXPECT_EQ(sent.requestId, 2u);
    EXPECT_EQ(static_cast<uint8_t>(sent.rest[0]), c.kind);
    EXPECT_EQ(sent.keys, c.keys);
    for (const std::string& r : c.replies) l.f.feed(r);
    EXPECT_EQ(l.fresh(), c.lines);
  }
}

TEST_F(ChatRequestsTest, RecentChatItemsSkipZeroIdsAndEndWithTheOkValues) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> lines;
    bool skipped;
  };
  const std::string item1 = "code 0x0 [] kind 1 id " + kPrivateText + " v 5 n 9 n2 0 c 2";
  const std::string item2 = "code 0x0 [] kind 2 id " + kRoomText + " v 6 n 0 n2 0 c 0";
  const Case cases[] = {
      {"three items, one of them zero",
       ok(2)
           .u64(11, 5)
           .cid(22, kMe, kPeer)
           .u32(25, 2)
           .u64(51, 9)
           .end()
           .u64(11, 1)
           .cid(22, 0, 0)
           .end()
           .u64(11, 6)
           .cid(22, kRoom, 0)
           .end()
           .end()
           .u64(1, 3)
           .u64(11, 44),
       {"started 2", "recent kind 4", progress("recent", 1, 2, item1), "recent kind 4", progress("recent", 1, 2, item2),
        "recent kind 4", progress("recent", 1, 3, "code 0x0 [] kind 0 id P:0:0@0 v 44 n 3 n2 0 c 0"), "finished 2"},
       true},
      {"a marker first",
       ok(2).end().u64(1, 0),
       {"started 2", "recent kind 4", progress("recent", 1, 3, kDone), "finished 2"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrv_test::ScopedCapture log;
    Logged l;
    l.client->requestRecentChats(0, 0, 50, 4);
    l.f.drain();
    EXPECT_EQ(l.lastSent().keys, (std::vector<uint32_t>{19, 21, 60}));
    l.f.feed(c.reply);
    EXPECT_EQ(l.fresh(), c.lines);
    EXPECT_EQ(log->contains("Skip ZERO chat ID in recent response"), c.skipped);
  }
}

TEST_F(ChatRequestsTest, ANotificationAnsweringAHistoryRequestIsOnlyLogged) {
  qrv_test::ScopedCapture log;
  Logged l;
  l.client->requestHistory(0, kMe, kPeer, 0, 10, 0);
  l.f.drain();
  l.f.feed(Pkt(19, kReply, 2, 80).at64(16, kMe).at64(24, kPeer).str(15, "{}"));
  EXPECT_EQ(l.fresh(), (std::vector<std::string>{"started 2"}));
  EXPECT_TRUE(log->contains("UCC:: Unsuported packet 19 as history response"));
}

// A replayed RoomKick answering a history request reaches the listener with
// the request's marker and leaves the room as it was.
TEST_F(ChatRequestsTest, ReplayedRoomEventsCarryTheMarkerAndChangeNothing) {
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "kind 3" : "kind 1");
    Logged l;
    l.f.feed(roomLaunch(5).bin(50, members({{kMe, 0, 0}, {kPeer, 0, 0}})));
    l.fresh();
    if (sync)
      l.client->requestSync(0, 0, kRoom, 0);
    else
      l.client->requestHistory(0, kRoom, 0, 0, 10, 0);
    l.f.drain();
    l.f.feed(roomEvent(15, kReply | kReplay, 2, kPeer, 9));
    EXPECT_EQ(l.fresh(), (std::vector<std::string>{"started 2", "roomkick 0 " + kRoomText + " 9 member 2002 by 1001 "
                                                                "history 1 marker " + (sync ? "1" : "0")}));
    RefObj::Ptr room = l.f.client->chats().findGroup(UCC::UserChatID(kRoom, 0, kMe));
    ASSERT_TRUE(room);
    EXPECT_EQ(room.as<UCC::GroupChatImpl>()->roomVersion().value, 5u);
    EXPECT_EQ(room.as<UCC::GroupChatImpl>()->members().size(), 2u);
  }
}

// What the object model copies of a room comes from one hold of its lock
// and matches what the launch set.
TEST_F(ChatRequestsTest, ASnapshotCopiesTheRoomAsLaunched) {
  Logged l;
  l.f.feed(roomLaunch(5)
               .u64(11, 77)
               .str(3, "Subject")
               .str(40, "room-uuid")
               .str(64, R"({"description":"D"})")
               .bin(50, members({{kMe, 4, 1}, {kPeer, 0, 0}})));
  RefObj::Ptr room = l.f.client->chats().findGroup(UCC::UserChatID(kRoom, 0, kMe));
  ASSERT_TRUE(room);
  const UCC::ChatSnapshot s = room.as<UCC::GroupChatImpl>()->snapshot();
  EXPECT_TRUE(s.group);
  EXPECT_EQ(s.chat, UCC::UserChatID(kRoom, 0, kMe));
  EXPECT_EQ(s.lastActivity, 77u);
  EXPECT_EQ(s.roomVersion, 5u);
  EXPECT_EQ(s.subject, "Subject");
  EXPECT_EQ(s.uuid, "room-uuid");
  EXPECT_EQ(s.appMeta, R"({"description":"D"})");
  ASSERT_EQ(s.members.size(), 2u);
  EXPECT_EQ(s.members.at(kMe).first.value, 4u);
  EXPECT_EQ(s.members.at(kMe).second.value, 1u);
}

TEST_F(ChatRequestsTest, WithoutAConnectionRequestsFailAtOnceWithDistinctCookies) {
  Feed f;
  f.start();  // logging in: state 3
  UCC::Client client(f.client);
  const uint32_t first = client.requestHistory(0, kMe, kPeer, 0, 10, 0);
  const uint32_t second = client.requestFlushTime();
  f.drain();
  EXPECT_NE(first, second);
  EXPECT_EQ(f.linesAfter(3), (std::vector<std::string>{"history kind 1", progress("history", first, 4, kAborted),
                                                        "history kind 4", progress("history", second, 4, kAborted)}));
  EXPECT_EQ(f.sent().size(), 1u);  // the Login alone
}

TEST_F(ChatRequestsTest, PendingRequestsAbortInIdOrderWhenTheConnectionEnds) {
  Logged l;
  const uint32_t a = l.client->requestFlushTime();
  const uint32_t b = l.client->requestHistory(0, kMe, kPeer, 0, 10, 0);
  l.f.drain();
  // An Ok without the final flag leaves the request registered.
  l.f.feed(ok(3, kReply).u32(1, 0));
  l.fresh();
  l.f.stream->close();
  l.f.drain();
  EXPECT_EQ(l.fresh(), (std::vector<std::string>{"state 0", "history kind 4", progress("history", a, 4, kAborted),
                                                 "finished 2", "history kind 1", progress("history", b, 4, kAborted),
                                                 "finished 3"}));
}

TEST_F(ChatRequestsTest, RoomMembershipRequestsSendTheirPacketsAndReport) {
  Logged l;
  l.f.feed(roomLaunch(5));
  l.fresh();
  std::unique_ptr<UCC::BaseChat> handle(l.client->getChat(UCC::UserChatID(kRoom, 0, kMe)));
  auto* room = dynamic_cast<UCC::GroupChat*>(handle.get());
  ASSERT_NE(room, nullptr);
  const uint64_t phoneUser = 0x0100000000012345ull;
  room->join(phoneUser);
  room->join(kThird);
  room->kick(kThird);
  room->leave();
  room->setSubject("Plans");
  l.f.drain();
  auto sent = l.f.sent();
  ASSERT_EQ(sent.size(), 7u);
  uint32_t phone[2];
  std::memcpy(&phone[0], sent[2].rest.data() + 64, 4);
  std::memcpy(&phone[1], sent[3].rest.data() + 64, 4);
  EXPECT_EQ(phone[0], 1u);
  EXPECT_EQ(phone[1], 0u);
  EXPECT_EQ((std::vector<uint32_t>{sent[2].type, sent[4].type, sent[5].type, sent[6].type}),
            (std::vector<uint32_t>{14, 15, 16, 17}));
  uint32_t tag;
  std::memcpy(&tag, sent[4].rest.data() + 16, 4);
  EXPECT_EQ(tag, 7u);
  EXPECT_EQ(sent[6].keys, (std::vector<uint32_t>{14}));
  l.f.feed(std::string(ok(2)) + std::string(ok(4)) + std::string(ok(5)) +
           std::string(Pkt(2, kFinal, 6).u32(1, 3).str(2, "Denied")));
  const std::string room0 = "code 0x800003 [Denied] kind 0 id " + kRoomText + " v 0 n 0 n2 0 c 0";
  EXPECT_EQ(l.fresh(), (std::vector<std::string>{"started 2", "started 3", "started 4", "started 5", "started 6",
                                                 progress("roomjoin", 1, 3, kDone), "finished 2",
                                                 progress("roomkick", 3, 3, kDone), "finished 4",
                                                 progress("roomleave", 4, 3, kDone), "finished 5",
                                                 progress("roomsubject", 5, 4, room0), "finished 6"}));
}

TEST_F(ChatRequestsTest, MessagesTransactionsAndLoadsReportTheirResults) {
  Logged l;
  // Loading the private chat with the peer: a PChatLaunch for the peer.
  const uint32_t load = l.client->loadChat(0, kMe, kPeer, 77);
  l.f.drain();
  Sent sent = l.lastSent();
  EXPECT_EQ(sent.type, 12u);
  uint64_t peer, value;
  std::memcpy(&peer, sent.rest.data(), 8);
  std::memcpy(&value, sent.rest.data() + 40, 8);
  EXPECT_EQ(peer, kPeer);
  EXPECT_EQ(value, 77u);
  l.f.feed(std::string(Pkt(12, kReply, 2, 48).at64(32, kMe).at64(40, kPeer).at32(48, 12).at64(56, 3).u64(11, 4)) +
           std::string(ok(2)));
  EXPECT_EQ(l.fresh(),
            (std::vector<std::string>{"started 2",
                                      progress("loadchat", load, 3, "code 0x0 [] kind 0 id " + kPrivateText +
                                                                        " v 3 n 12 n2 0 c 0"),
                                      progress("loadchat", load, 3, kDone), "finished 2"}));
  std::unique_ptr<UCC::BaseChat> chat(l.client->getChat(UCC::UserChatID(kMe, kPeer, kMe)));
  ASSERT_NE(dynamic_cast<UCC::PrivateChat*>(chat.get()), nullptr);
  EXPECT_EQ(chat->chatTag(), 12u);
  EXPECT_EQ(chat->impl().chatVersion(), 4u);

  chat->setSessionAttr("sess");
  UCC::ChatMessage text;
  text.text = "hello";
  const uint32_t sentCookie = chat->sendMessage(text);
  UCC::MessageTransaction edit;
  edit.target = 0x900000001ull;
  edit.first.text = "edited";
  edit.flag = true;
  const uint32_t editCookie = chat->sendTransaction(edit);
  l.f.drain();
  auto all = l.f.sent();
  ASSERT_GE(all.size(), 3u);
  const Sent& attr = all[all.size() - 3];
  const Sent& msg = all[all.size() - 2];
  const Sent& tx = all.back();
  EXPECT_EQ(attr.type, 9u);
  EXPECT_EQ(attr.texts, (std::vector<std::string>{"sess"}));
  EXPECT_EQ(msg.type, 18u);
  EXPECT_EQ(msg.texts, (std::vector<std::string>{"hello", "sess"}));
  EXPECT_EQ(tx.type, 22u);
  EXPECT_EQ(tx.flags & 0x40000u, 0x40000u);
  uint64_t target;
  std::memcpy(&target, tx.rest.data() + 40, 8);
  EXPECT_EQ(target, 0x900000001ull);
  l.f.feed(std::string(ok(msg.requestId).u64(11, 0x900000002ull).cid(22, kMe, kPeer)) +
           std::string(ok(tx.requestId).u64(11, 0x900000001ull).u32(99, 1)));
  const std::string stored = "code 0x0 [] kind 0 id P:3E9:7D2@0 v 38654705666 n 0 n2 0 c 0";
  auto lines = l.fresh();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], progress("message", sentCookie, 3, stored));
  EXPECT_EQ(lines[4], progress("message", editCookie, 3, "code 0x0 [] kind 0 id P:0:0@0 v 38654705665 n 0 n2 0 c 0"));
}

// The edge cases of the chats and channels the client keeps, each on a
// fresh login as 1001.
TEST_F(ChatRequestsTest, ChatsAndChannels) {
  const UCC::UserChatID room(kRoom, 0, kMe);
  auto version = [&](Logged& l) {
    RefObj::Ptr chat = l.f.client->chats().findGroup(room);
    return chat ? chat.as<UCC::GroupChatImpl>()->roomVersion().value : ~0ull;
  };
  struct Case {
    const char* name;
    std::function<void(Logged&)> run;
    std::vector<std::string> lines;
    const char* logged;
  };
  const std::string updated = "roomupdated 0 " + kRoomText + " [] [] 0 ";
  const Case cases[] = {
      {"room versions 5, 5, 6",
       [&](Logged& l) {
         l.f.feed(std::string(roomLaunch(5)) + std::string(roomLaunch(5)) + std::string(roomLaunch(6)));
         EXPECT_EQ(version(l), 6u);
       },
       {updated + "5", updated + "6"},
       "UCC:: skip RoomLaunch packet for room G:1000000000000002:0@1001, version 5 > 5"},
      {"version 3 after 0",
       [&](Logged& l) {
         l.f.feed(std::string(roomLaunch(0)) + std::string(roomLaunch(3)));
         EXPECT_EQ(version(l), 3u);
       },
       {updated + "0", updated + "3"},
       nullptr},
      {"same-version join skipped yet delivered",
       [&](Logged& l) {
         l.f.feed(std::string(roomLaunch(5)) + std::string(roomEvent(14, 0, 0, kThird, 5)));
         EXPECT_EQ(l.f.client->chats().findGroup(room).as<UCC::GroupChatImpl>()->members().count(kThird), 0u);
       },
       {updated + "5", "roomjoined 0 " + kRoomText + " 5 member 3003 by 1001 history 0 marker 0"},
       "UCC:: skip RoomJoin for room G:1000000000000002:0@1001, version 5 > 5"},
      {"join replacing a member not in the room",
       [&](Logged& l) {
         l.f.feed(std::string(roomLaunch(5)) + std::string(roomEvent(14, 0, 0, kThird, 6, 4004)));
         EXPECT_EQ(l.f.client->chats().findGroup(room).as<UCC::GroupChatImpl>()->members().count(kThird), 1u);
         EXPECT_EQ(version(l), 6u);
       },
       {updated + "5", "roomjoined 0 " + kRoomText + " 6 member 3003 by 1001 history 0 marker 0"},
       "UCC:: old member 4004 not found in room G:1000000000000002:0@1001"},
      {"own user kicked drops the chat",
       [&](Logged& l) {
         l.f.feed(std::string(roomLaunch(5).bin(50, members({{kMe, 0, 0}}))) + std::string(roomEvent(15, 0, 0, kMe, 6)));
         EXPECT_EQ(l.client->getChat(room), nullptr);
       },
       {updated + "5", "roomkick 0 " + kRoomText + " 6 member 1001 by 1001 history 0 marker 0"},
       nullptr},
      {"member marks",
       [&](Logged& l) {
         l.f.feed(std::string(roomLaunch(1).bin(50, members({{kPeer, 10, 5}, {kThird, 10, 5}}))) +
                  std::string(roomLaunch(2).bin(50, members({{kPeer, 11, 9}, {kThird, 10, 6}}))) +
                  std::string(roomLaunch(3).bin(50, members({{kThird, 10, 4}}))));
         auto m = l.f.client->chats().findGroup(room).as<UCC::GroupChatImpl>()->members();
         EXPECT_EQ(m[kPeer].first.value, 11u);
         EXPECT_EQ(m[kPeer].second.value, 9u);
         EXPECT_EQ(m[kThird].first.value, 10u);
         EXPECT_EQ(m[kThird].second.value, 4u);
       },
       {updated + "1", updated + "2", updated + "3"},
       nullptr},
      {"private launch naming a third user",
       [&](Logged& l) {
         l.client->loadChat(0, kMe, kPeer, 0);
         l.f.drain();
         l.f.feed(Pkt(12, kFinal, 2, 48)
                      .at64(32, kMe)
                      .at64(40, kPeer)
                      .at32(48, 4)
                      .bin(50, members({{kThird, 9, 9}, {kPeer, 3, 0}, {0, 1, 1}})));
         auto m = l.f.client->chats().find(UCC::UserChatID(kMe, kPeer, kMe)).as<UCC::BaseChatImpl>()->members();
         EXPECT_EQ(m.size(), 2u);
         EXPECT_EQ(m[kPeer].first.value, 3u);
       },
       {"started 2", progress("loadchat", 1, 3, "code 0x0 [] kind 0 id " + kPrivateText + " v 0 n 4 n2 0 c 0"),
        "finished 2"},
       "UCC:: Member 3003 not found in private chat P:3E9:7D2@1001"},
      {"tags -1 after disconnection",
       [&](Logged& l) {
         l.f.feed(roomLaunch(5));
         std::unique_ptr<UCC::BaseChat> handle(l.client->getChat(room));
         ASSERT_NE(handle, nullptr);
         EXPECT_EQ(handle->chatTag(), 7u);
         l.f.stream->close();
         l.f.drain();
         EXPECT_EQ(handle->chatTag(), 0xFFFFFFFFu);
         EXPECT_EQ(l.client->getMyUID(), 0u);
         EXPECT_EQ(l.f.client->chats().size(), 0u);
       },
       {updated + "5", "state 0"},
       nullptr},
      {"channel 3 on a one-entry table",
       [&](Logged& l) {
         l.f.client->assignChannel(1, 77, "tok");
         l.f.client->assignChannel(3, 88, "");
         EXPECT_EQ(l.f.client->channels(), (std::vector<uint64_t>{77, 0, 88}));
         EXPECT_EQ(l.f.client->uidForChannel(2), 0u);
         EXPECT_EQ(l.f.client->channelForUID(88), 3u);
       },
       {"subchannel 1 77 token of 3", "subchannel 3 88 token of 0"},
       "UCC:: request UID for channel 2, but UID for this channel is zero"},
      {"channels 0 and 256 refused",
       [&](Logged& l) {
         l.f.client->assignChannel(0, 77, "");
         l.f.client->assignChannel(256, 77, "");
         EXPECT_TRUE(l.f.client->channels().empty());
       },
       {},
       "UCC:: bad channel id 256 for uid 77"},
      {"unassigning channels the table does not hold",
       [&](Logged& l) {
         l.f.feed(Pkt(37, 0, 0, 28).at32(16, 1 | 1 << 8).at64(20, 77));
         l.f.client->unassignChannel(0, 77);
         l.f.client->unassignChannel(2, 77);
         EXPECT_EQ(l.f.client->channels(), (std::vector<uint64_t>{77}));
         l.f.feed(Pkt(37, 0, 0, 28).at32(16, 1 | 2 << 8).at64(20, 77));
         EXPECT_EQ(l.f.client->channels(), (std::vector<uint64_t>{0}));
       },
       {"subchannel 1 77 token of 0", "subchannel 0 77 token of 0", "subchannel 0 77 token of 0",
        "subchannel 0 77 token of 0"},
       "UCC:: unassign channel 0, channels count is 1"},
      {"guests join, leave and come with a launch",
       [&](Logged& l) {
         // The entries after the list are the launch's own: the members
         // after two guests are not stepped over.
         l.f.feed(std::string(roomLaunch(1)
                                  .u32(30, 2)
                                  .u64(4, 501)
                                  .str(26, "Ann")
                                  .end()
                                  .u64(4, 502)
                                  .end()
                                  .bin(50, members({{kPeer, 0, 0}}))) +
                  std::string(Pkt(23, 0, 0, 48).at64(16, kRoom).at64(40, 503).str(26, "Bo")) +
                  std::string(Pkt(23, 0x4, 0, 48).at64(16, kRoom).at64(40, 501)));
         RefObj::Ptr chat = l.f.client->chats().findGroup(room);
         auto guests = chat.as<UCC::BaseChatImpl>()->guests();
         EXPECT_EQ(guests.size(), 2u);
         EXPECT_EQ(chat.as<UCC::BaseChatImpl>()->getGuest(503).firstText, "Bo");
         EXPECT_EQ(chat.as<UCC::GroupChatImpl>()->members().count(kPeer), 1u);
       },
       {updated + "1", "guestjoined 0 " + kRoomText + " 503 [Bo]", "guestleave 0 " + kRoomText + " 501 []"},
       nullptr},
      {"a guest count far beyond the packet",
       [&](Logged& l) {
         l.f.feed(roomLaunch(1).bin(50, members({{kPeer, 0, 0}})).u32(30, 0xFFFFFFFF).u64(4, 501).end());
         RefObj::Ptr chat = l.f.client->chats().findGroup(room);
         EXPECT_EQ(chat.as<UCC::BaseChatImpl>()->guests().size(), 1u);
         EXPECT_EQ(chat.as<UCC::GroupChatImpl>()->members().count(kPeer), 1u);
       },
       {updated + "1"},
       nullptr},
      {"a chat id of kind 3 gives a group handle",
       [&](Logged& l) {
         l.f.feed(Pkt(13, 0, 0, 48).at64(16, 0x3000000000000009ull).at64(40, 1));
         std::unique_ptr<UCC::BaseChat> handle(l.client->getChat(UCC::UserChatID(0x3000000000000009ull, 0, kMe)));
         EXPECT_NE(dynamic_cast<UCC::GroupChat*>(handle.get()), nullptr);
         l.client->dropChat(UCC::UserChatID(0x3000000000000009ull, 0, kMe));
         EXPECT_EQ(handle->chatTag(), 0xFFFFFFFFu);
         EXPECT_EQ(l.client->getChat(UCC::UserChatID(0x3000000000000009ull, 0, kMe)), nullptr);
       },
       {"roomupdated 0 G:3000000000000009:0@1001 [] [] 0 1"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrv_test::ScopedCapture log;
    Logged l;
    c.run(l);
    EXPECT_EQ(l.fresh(), c.lines);
    if (c.logged) {
      EXPECT_TRUE(log->contains(c.logged)) << c.logged;
    }
  }
}

TEST_F(ChatRequestsTest, CookiesTakenOnTwoThreadsAtOnceDiffer) {
  Feed f;
  std::vector<uint32_t> a, b;
  auto take = [&](std::vector<uint32_t>& out) {
    for (int i = 0; i < 2000; ++i) out.push_back(f.client->nextCookie());
  };
  std::thread one(take, std::ref(a)), two(take, std::ref(b));
  one.join();
  two.join();
  std::set<uint32_t> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), 4000u);
}

TEST_F(ChatRequestsTest, RequestingUserDataAgainResetsItsVersion) {
  Logged l;
  l.f.feed(Pkt(27, 0, 0, 24).at32(20, 5).at64(24, 7));
  l.f.client->requestUserData(5);
  l.f.stream->close();
  l.f.drain();
  l.f.start();
  auto sent = l.f.sent();
  ASSERT_FALSE(sent.empty());
  // The Login's last triple: type 5 at version 0.
  uint32_t t[3];
  std::memcpy(t, sent[0].rest.data() + sent[0].rest.size() - 12, 12);
  EXPECT_EQ((std::vector<uint32_t>{t[0], t[1], t[2]}), (std::vector<uint32_t>{5, 0, 0}));
}

}  // namespace
