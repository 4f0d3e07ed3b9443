// The network client with the real protocol client, against the local
// service's chat server: the login reaches the model, and the close ends
// the connection with no callback after it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "TwoLoops.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"

namespace {

using namespace ucc_ui_test;

class NetClientServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
  void SetUp() override {
    char folder[] = "/tmp/qrv_ui_chat_state_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    state = folder;
    service = std::make_unique<Testing::LocalService>();
    service->useStateDir(state);
    service->start();
  }
  void TearDown() override {
    service->stop();
    service.reset();
    std::filesystem::remove_all(state);
  }

  std::filesystem::path state;
  std::unique_ptr<Testing::LocalService> service;
};

TEST_F(NetClientServer, LoginReachesTheModelAndCloseEndsIt) {
  TwoLoops loops(0, true);
  loops.loop.call([&] {
    loops.client->connection.serverUrl = service->chatUrl();
    loops.client->connection.login = "1001";
    loops.client->connection.password = "ws-demo-token";
    loops.client->connect();
  });
  ASSERT_TRUE(eventually([&] { return loops.net()->connected(); }));
  ASSERT_TRUE(eventually([&] { return loops.client->uiLog.count("io idle") == 1; }));
  // The roster comes with the login: the main resolver's login task tells
  // the UI side that the connection is established.
  ASSERT_TRUE(eventually([&] { return loops.client->uiLog.count("established") == 1; }));
  EXPECT_EQ(loops.net()->myUID(), 1001u);
  const auto ui = loops.client->uiLog.lines();
  auto states = ui;
  states.erase(std::remove(states.begin(), states.end(), "io idle"), states.end());
  EXPECT_EQ(states, (std::vector<std::string>{"io busy", "state 1", "state 3", "my uid 1001", "state 4", "state 5",
                                          "established"}));
  EXPECT_EQ(loops.client->netLog.count("initPersona 1001 0"), 1u);
  EXPECT_EQ(loops.client->netLog.count("connected 1001 0"), 1u);

  loops.loop.call([&] { loops.client->close(); });
  std::string dump;
  loops.net()->dump(dump);
  EXPECT_NE(dump.find("alive: NO, connected: YES"), std::string::npos) << dump;
  loops.settle();
  EXPECT_EQ(loops.client->uiLog.lines(), ui) << "nothing reaches the model after the close";
}

// With members resolution on, the rooms named to the resolver are fetched,
// then their members: every information ends resolved.
TEST_F(NetClientServer, AResolverFetchesGeneratedRoomsAndTheirMembers) {
  constexpr int kUsers = 10000;
  constexpr int kChats = 1000;
  constexpr int kMembers = 100;
  const std::string made = service->admin("POST", "/_admin/chat/generate",
                                          "{\"users\": " + std::to_string(kUsers) + ", \"chats\": " +
                                              std::to_string(kChats) + ", \"members\": " +
                                              std::to_string(kMembers) + ", \"owner\": 1001}");
  ASSERT_NE(made.find("\"chats\": 1000"), std::string::npos) << made;
  TwoLoops loops(UCC::UI::NetClient::kResolveMembers, true,
                 [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); });
  loops.loop.call([&] {
    loops.client->connection.serverUrl = service->chatUrl();
    loops.client->connection.login = "1001";
    loops.client->connection.password = "ws-demo-token";
    loops.client->connect();
  });
  // The login of an account in a thousand rooms is a large one for the
  // service to answer: the same limit as the resolving below.
  ASSERT_TRUE(eventually([&] { return loops.net()->connected(); }, std::chrono::seconds(120)));
  loops.onWorker([&] {
    UCC::UI::Resolver* r = loops.net()->resolvers()[0].second;
    for (uint64_t low = 1; low <= kChats; ++low)
      r->getChat(UCC::UserChatID{0x1000000000000000ull, low, 1001}, 0, false);
  });
  auto settled = [&] {
    bool done = false;
    loops.onWorker([&] {
      UCC::UI::Resolver* r = loops.net()->resolvers()[0].second;
      done = !r->resolving() && r->pendingChatCount() == 0 && r->pendingUserCount() == 0 &&
             r->activeTaskCount() == 0;
    });
    return done;
  };
  ASSERT_TRUE(eventually(settled, std::chrono::seconds(120)));
  loops.onWorker([&] {
    UCC::UI::Resolver* r = loops.net()->resolvers()[0].second;
    EXPECT_EQ(r->chatCount(), static_cast<size_t>(kChats));
    EXPECT_GE(r->userCount(), static_cast<size_t>(kUsers));
    UCC::UI::AChatInfo* last = r->findChat(UCC::UserChatID{0x1000000000000000ull, kChats, 1001});
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->resolved());
    EXPECT_EQ(last->members.size(), static_cast<size_t>(kMembers));
    EXPECT_EQ(last->profile.title, "Room 1000");
    UCC::UI::AUserInfo* user = r->findUser(500000 + kUsers - 1);
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->resolved());
    EXPECT_EQ(user->firstName, "First9999");
  });
  for (const std::string& line : loops.client->uiLog.lines())
    EXPECT_NE(line.rfind("error", 0), 0u) << line;
  loops.loop.call([&] { loops.client->close(); });
}

}  // namespace
