// The chats list of a persona on the two loops: the display order
// (favourites first, then the latest activity, equal keys in reverse order
// of arrival), moving, re-sorting and dropping chats with their place
// notifications, the unordered list, recent-chat pages, new chats found by
// UUID and then by id, and the null id.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TwoLoops.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/RequestTracker.h"

namespace chats_list_test {

using namespace ucc_ui_test;
using UCC::ProgressStatus;
using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AChatsList;
using UCC::UserChatID;
using Lines = std::vector<std::string>;

constexpr uint64_t kMe = 77;

// Records its place notifications by chat low part.
class RecordingList : public AChatsList {
 public:
  RecordingList(UCC::UI::NetClient* net, Record& r) : AChatsList(net), m_r(r) {}
  void onChatPlaced(AChat* chat, int32_t previous) override {
    m_r.add("placed " + std::to_string(chat->id().low) + " " + std::to_string(previous) + "->" +
            std::to_string(chat->place));
  }
  void onListChanged() override { m_r.add("changed"); }
  void onLoadRecent(uint32_t count) override { m_r.add("recent " + std::to_string(count)); }
  void onLoadRecentFailed(uint32_t code, const std::string& text) override {
    m_r.add("recentFailed " + std::to_string(code) + " " + text);
  }

 private:
  Record& m_r;
};

class ChatsList : public ::testing::Test {
 protected:
  void SetUp() override {
    loops = std::make_unique<TwoLoops>();
    loops->logIn(kMe);
    onLoop([&] {
      list = RefObj::Ptr::adopt(new RecordingList(client().net(), events));
      l().setOwner(client().mainPersona());
    });
    client().netLog.clear();
  }
  void TearDown() override {
    onLoop([&] { list = RefObj::Ptr(); });
    loops.reset();
  }
  TestClient& client() { return *loops->client; }
  void onLoop(const std::function<void()>& fn) { loops->loop.call(fn); }
  RecordingList& l() { return *list.as<RecordingList>(); }

  AChat* add(uint64_t low, uint64_t la, bool favourite = false) {
    AChat* chat = nullptr;
    onLoop([&] {
      auto* info = new AChatInfo(UserChatID(0x1000000000000001ull, low, kMe), 2);
      info->la = la;
      if (favourite)
        info->appFlags |= AChatInfo::kFavorite;
      chat = l().applyChatInfo(info);
      info->release();
    });
    return chat;
  }
  std::vector<uint64_t> order() {
    std::vector<uint64_t> out;
    onLoop([&] {
      int32_t place = 0;
      for (AChat* c = l().first(); c; c = c->next) {
        EXPECT_EQ(c->place, place++);
        out.push_back(c->id().low);
      }
    });
    return out;
  }
  void answerRecent(uint32_t state, uint64_t version, uint64_t count) {
    onLoop([&] {
      ProgressStatus s;
      s.state = state;
      s.version = version;
      s.value = count;
      s.code = 7;
      s.text = "no";
      client().net()->requestTrackers().process(client().protocol->lastHistoryCookie.load(), s);
    });
  }

  std::unique_ptr<TwoLoops> loops;
  Record events;
  RefObj::Ptr list;  // RecordingList, touched on the loop
};

TEST_F(ChatsList, FavouritesFirstThenLatestActivityAndEqualKeysInReverseArrival) {
  add(1, 100);
  EXPECT_EQ(events.lines(), (Lines{"placed 1 -1->0", "changed"}));
  add(2, 300);
  add(3, 200);
  add(4, 50, true);  // a favourite goes before every other chat
  add(5, 200);       // equal keys: before the older arrival
  add(6, 50, true);
  EXPECT_EQ(order(), (std::vector<uint64_t>{6, 4, 2, 5, 3, 1}));
}

TEST_F(ChatsList, TouchMovesAChatBehindTheFavouritesAndResortAndDropRenumber) {
  add(1, 100, true);
  AChat* a = add(2, 300);
  add(3, 200);
  AChat* old = add(4, 10);
  events.clear();
  onLoop([&] { EXPECT_TRUE(l().touchChat(old, 400)); });
  EXPECT_EQ(order(), (std::vector<uint64_t>{1, 4, 2, 3}));
  EXPECT_EQ(events.count("placed 4 3->1"), 1u);
  EXPECT_EQ(events.count("changed"), 1u);

  // Several keys change, then one resort with one list notification.
  events.clear();
  onLoop([&] {
    a->info().la = 50;
    old->info().appFlags |= AChatInfo::kFavorite;
    l().resort(false);
  });
  EXPECT_EQ(order(), (std::vector<uint64_t>{4, 1, 3, 2}));
  EXPECT_EQ(events.count("changed"), 1u);

  // Dropping needs the removed mark; the chats behind it move up.
  events.clear();
  qrv_test::ScopedCapture capture;
  AChat* second = nullptr;
  onLoop([&] {
    second = l().first()->next;
    EXPECT_FALSE(l().dropChat(second));
    second->drop();
    EXPECT_TRUE(l().dropChat(second));
  });
  EXPECT_TRUE(capture->contains("UCC::UI can't drop chat G:1000000000000001:1 remove flag is not set"));
  EXPECT_EQ(order(), (std::vector<uint64_t>{4, 3, 2}));
  EXPECT_EQ(events.lines(), (Lines{"placed 3 2->1", "placed 2 3->2", "changed"}));
  onLoop([&] { EXPECT_EQ(l().findChat(UserChatID(0x1000000000000001ull, 1, kMe)), nullptr); });
}

TEST_F(ChatsList, AnUnorderedListAppendsInArrivalOrder) {
  onLoop([&] { l().setOrdered(false); });
  add(1, 100);
  add(2, 300, true);
  add(3, 200);
  EXPECT_EQ(order(), (std::vector<uint64_t>{1, 2, 3}));
}

TEST_F(ChatsList, RecentChatPagesUntilAShortPage) {
  struct Case {
    const char* label;
    uint32_t asked;
    uint64_t received;
    bool completed;
  };
  const std::vector<Case> cases = {{"full page", 20, 20, false}, {"short page", 20, 7, true}};
  uint64_t version = 1000;
  for (const auto& c : cases) {
    client().netLog.clear();
    onLoop([&] { l().loadRecent(c.asked); });
    EXPECT_EQ(client().netLog.count("requestRecentChats 0 from " + UCC::MessageTS(version == 1000 ? 0 : version - 1).text() +
                                    " count 20 kind 0"),
              1u)
        << c.label;
    answerRecent(ProgressStatus::Done, version, c.received);
    onLoop([&] {
      EXPECT_EQ(l().completed(), c.completed) << c.label;
      EXPECT_EQ(l().lastRecentTs().value, version) << c.label;
      EXPECT_EQ(l().pendingRecent(), 0u) << c.label;
    });
    ++version;
  }
  EXPECT_EQ(events.count("recent 20"), 1u);
  EXPECT_EQ(events.count("recent 7"), 1u);

  // Zero, and a second request while one is pending, are refused.
  qrv_test::ScopedCapture capture;
  client().netLog.clear();
  onLoop([&] {
    l().loadRecent(0);
    l().loadRecent(5);
    l().loadRecent(6);
  });
  EXPECT_TRUE(capture->contains("Ignore zero quantity"));
  // Only the first is sent (the resolver's own lines may come meanwhile).
  EXPECT_EQ(client().netLog.count("requestRecentChats 0 from " + UCC::MessageTS(version - 1).text() +
                                  " count 5 kind 0"),
            1u)
      << ::testing::PrintToString(client().netLog.lines());
  for (const std::string& line : client().netLog.lines())
    EXPECT_EQ(line.find("count 6"), std::string::npos) << line;
  answerRecent(ProgressStatus::Failed, 0, 0);
  EXPECT_EQ(events.count("recentFailed 7 no"), 1u);
  onLoop([&] { EXPECT_EQ(l().pendingRecent(), 0u); });
}

TEST_F(ChatsList, ANewChatSortsFirstAmongNonFavouritesAndIsFoundByUUIDThenById) {
  add(1, 100, true);
  add(2, 300);
  AChat* made = nullptr;
  std::string uuid;
  onLoop([&] {
    AChatsList::NewChat record;
    record.members = {90};
    record.title = "Plans";
    made = l().startNewChat(record);
    uuid = made->info().uuid;
    EXPECT_EQ(l().findByUUID(uuid), made);
    EXPECT_TRUE(made->flags & AChat::kCreatedLocally);
  });
  EXPECT_EQ(order(), (std::vector<uint64_t>{1, 0, 2}));
  EXPECT_EQ(client().netLog.count("startRoom 0 [Plans] peer 0 kind 2 flags 0 members 90"), 1u);
  const UserChatID given{0x1000000000000001ull, 0x55, kMe};
  onLoop([&] {
    auto* info = new AChatInfo(given, 2);
    info->uuid = uuid;
    EXPECT_EQ(l().applyChatInfo(info), made);
    info->release();
    EXPECT_EQ(l().findChat(given), made);
    EXPECT_EQ(l().findByUUID(uuid), nullptr);
  });
}

TEST_F(ChatsList, TheNullIdGivesTheOwnChat) {
  qrv_test::ScopedCapture capture;
  onLoop([&] {
    AChat* self = l().getChat(UserChatID(0, 0, kMe), false);
    EXPECT_EQ(self->id(), UserChatID(kMe, kMe, kMe));
    EXPECT_EQ(l().getChat(UserChatID(0, 0, kMe), false), self);
    AChat* lazy = l().getChat(UserChatID(0x1000000000000001ull, 9, kMe), true);
    EXPECT_EQ(lazy->place, -1);  // on demand: not placed
  });
  EXPECT_TRUE(capture->contains("UCC::UI requested zero chat, return self chat instead"));
  EXPECT_EQ(order().size(), 1u);
}

}  // namespace chats_list_test
