// The network client with the real protocol client, against the local
// service's chat server: the login reaches the model, the close ends the
// connection with no callback after it, resolvers fetch what they name,
// two clients of one account keep its favourites, and a colleague's
// presence ends with the own session.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "ServiceOnState.h"
#include "TwoLoops.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/FavoritesMgr.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"

namespace net_client_server_test {

using namespace ucc_ui_test;
using UCC::UI::FavoritesMgr;

class NetClientServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
  void SetUp() override {
    ASSERT_TRUE(local.start("/tmp/qrv_ui_chat_state_XXXXXX"));
    service = local.service.get();
  }
  void TearDown() override { local.stop(); }

  ServiceOnState local;
  Testing::LocalService* service = nullptr;
};

const FavoritesMgr::ChatKey kRoom1{0x1000000000000000ull, 1};
const FavoritesMgr::ChatKey kRoom2{0x1000000000000000ull, 2};
const FavoritesMgr::ChatKey kRoom3{0x1000000000000000ull, 3};

// A client of the account (1001 unless given) on the service, established.
std::unique_ptr<TwoLoops> favouritesClient(Testing::LocalService& service, const std::string& login = "1001",
                                           const std::string& password = "ws-demo-token") {
  auto loops = std::make_unique<TwoLoops>(
      0, true, [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); });
  loops->loop.call([&] {
    loops->client->connection.serverUrl = service.chatUrl();
    loops->client->connection.login = login;
    loops->client->connection.password = password;
    loops->client->connect();
  });
  EXPECT_TRUE(eventually([&] { return loops->client->uiLog.count("state 5") == 1; }));
  return loops;
}

FavoritesMgr::Keys favourites(TwoLoops& c, uint64_t* version = nullptr) {
  FavoritesMgr::Keys out;
  c.onWorker([&] {
    out = c.net()->favorites().favorites();
    if (version)
      *version = c.net()->favorites().version();
  });
  return out;
}

void change(TwoLoops& c, const FavoritesMgr::ChatKey& chat, bool add) {
  c.onWorker([&] { c.net()->favorites().change(chat, add); });
}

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
  ASSERT_TRUE(eventually([&] { return loops.client->uiLog.count("state 5") == 1; }));
  EXPECT_EQ(loops.net()->myUID(), 1001u);
  const auto ui = loops.client->uiLog.lines();
  auto states = ui;
  states.erase(std::remove(states.begin(), states.end(), "io idle"), states.end());
  EXPECT_EQ(states, (std::vector<std::string>{"io busy", "state 1", "state 3", "my uid 1001", "state 4", "state 5"}));
  EXPECT_EQ(loops.client->netLog.count("initPersona 1001 0"), 1u);
  EXPECT_EQ(loops.client->netLog.count("connected 1001 0"), 1u);

  RefObj::Ptr net(loops.net());  // the root forgets it at close
  loops.loop.call([&] { loops.client->close(); });
  std::string dump;
  net.as<UCC::UI::NetClient>()->dump(dump);
  // Not alive at once; the connection itself may or may not be down yet
  // (its close runs on the network thread).
  EXPECT_NE(dump.find("alive: NO, connected: "), std::string::npos) << dump;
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
                                              std::to_string(kMembers) + ", \"owner\": 1001}").body;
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

// A message the service relays reaches the chat's history on the UI side:
// the service's bytes through the protocol client, the listener and the
// message task, after the resolver fetched the chat.
TEST_F(NetClientServer, ARelayedMessageReachesItsChatThroughTheListener) {
  TwoLoops loops(0, true, [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); });
  const UCC::UserChatID chat{1001, 1002, 1001};
  loops.client->addChat(chat);
  loops.loop.call([&] {
    loops.client->connection.serverUrl = service->chatUrl();
    loops.client->connection.login = "1001";
    loops.client->connection.password = "ws-demo-token";
    loops.client->connect();
  });
  ASSERT_TRUE(eventually([&] { return loops.client->uiLog.count("state 5") == 1; }));
  // The persona is ready: live events run.
  loops.onWorker([&] { loops.net()->io_onPersonaReady(1001); });
  service->admin("POST", "/_admin/chat/say", R"({"from": 1002, "to": 1001, "text": "hello"})");
  ASSERT_TRUE(eventually([&] {
    for (const std::string& line : loops.client->chatLog.lines())
      if (line.rfind("addMessage P:3E9:3EA@1001 kind 3 flags 0 ts ", 0) == 0)
        return true;
    return false;
  })) << "chat log: " << loops.client->chatLog.lines().size() << " lines";
  loops.loop.call([&] { loops.client->close(); });
}

// Favourites of one account kept by two clients: a save reaches the other
// client, and a stale save is answered "version expired", waits for the
// server's list and is made once more with its version, no more.
TEST_F(NetClientServer, FavouritesOfTwoClientsFollowTheServersVersionedList) {
  // Three rooms of the account, so that the favourites resolve.
  service->admin("POST", "/_admin/chat/generate", R"({"users": 0, "chats": 3, "members": 1, "owner": 1001})");
  auto first = favouritesClient(*service);
  auto second = favouritesClient(*service);
  change(*first, kRoom1, true);
  uint64_t version = 0;
  ASSERT_TRUE(eventually([&] {
    return favourites(*second, &version) == FavoritesMgr::Keys{kRoom1} && version == 1;
  })) << "the save is pushed to the account's other connection";

  // Another device saved meanwhile without this client hearing of it.
  service->admin("POST", "/_admin/chat/userdata",
                 R"({"user": 1001, "version": 10, "ids": [["1000000000000000", "3"]]})");
  change(*second, kRoom2, true);
  ASSERT_TRUE(eventually([&] {
    return favourites(*first, &version) == FavoritesMgr::Keys{kRoom2, kRoom3} && version == 11;
  })) << "the second client's save made with the server's version reaches the first";
  // The saver's own answer may come after the other connection's push.
  EXPECT_TRUE(eventually([&] {
    return favourites(*second, &version) == FavoritesMgr::Keys{kRoom2, kRoom3} && version == 11;
  }));
  const std::string listed = service->admin("GET", "/_admin/chat/saves", "").body;
  size_t saves = 0;
  for (size_t at = listed.find("\"answer\""); at != std::string::npos; at = listed.find("\"answer\"", at + 1))
    ++saves;
  EXPECT_EQ(saves, 3u) << listed;
  EXPECT_NE(listed.find("version expired"), std::string::npos) << listed;
  for (auto* c : {first.get(), second.get()})
    c->loop.call([&] { c->client->close(); });
}

// The saves one client makes on the service: adds during a save go out
// together after its answer, an empty list is saved with no bytes, and an
// add while disconnected is saved once the connection is back.
TEST_F(NetClientServer, FavouritesSavesOfOneClientOnTheService) {
  service->admin("POST", "/_admin/chat/generate", R"({"users": 0, "chats": 3, "members": 1, "owner": 1001})");
  auto c = favouritesClient(*service);
  auto savesListed = [&] { return service->admin("GET", "/_admin/chat/saves", "").body; };
  c->onWorker([&] {
    FavoritesMgr& f = c->net()->favorites();
    f.change(kRoom1, true);
    f.change(kRoom2, true);
    f.change(kRoom3, true);
  });
  uint64_t version = 0;
  ASSERT_TRUE(eventually([&] { return favourites(*c, &version).size() == 3 && version == 2; })) << savesListed();
  std::string listed = savesListed();
  EXPECT_NE(listed.find(R"("version": 0, "bytes": 16)"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"("version": 1, "bytes": 48)"), std::string::npos) << "the two adds in one save: " << listed;

  c->onWorker([&] {
    FavoritesMgr& f = c->net()->favorites();
    for (const auto& chat : {kRoom1, kRoom2, kRoom3})
      f.change(chat, false);
  });
  ASSERT_TRUE(eventually([&] {
    c->onWorker([&] { version = c->net()->favorites().pendingRequest() ? 0 : c->net()->favorites().version(); });
    return version == 4;
  })) << savesListed();
  listed = savesListed();
  EXPECT_NE(listed.find(R"("version": 3, "bytes": 0)"), std::string::npos) << "the empty list: " << listed;

  // Disconnected: the add waits for the next connection.
  service->admin("POST", "/_admin/chat/drop", "{}");
  ASSERT_TRUE(eventually([&] { return !c->net()->connected(); }));
  change(*c, kRoom2, true);
  c->loop.call([&] { c->client->connect(); });
  ASSERT_TRUE(eventually([&] { return favourites(*c, &version) == FavoritesMgr::Keys{kRoom2} && version == 5; }))
      << savesListed();
  c->loop.call([&] { c->client->close(); });
}


// A colleague's presence reaches the model while both sessions last; once
// the own session ended (the service went away) nobody's presence is known,
// and the model shows the colleague offline rather than as last told.
TEST_F(NetClientServer, AColleagueIsOfflineInTheModelOnceTheOwnSessionEnded) {
  auto demo = favouritesClient(*service);
  auto second = favouritesClient(*service, "1002", "ws-second-token");
  const auto secondsKind = [&] {
    int kind = -1;
    demo->loop.call([&] {
      UCC::UI::APersona* persona = demo->client->mainPersona();
      UCC::UI::AUser* user = persona && persona->usersList()
                                 ? persona->usersList()->findUser(1002, UCC::UI::AUsersList::kAny)
                                 : nullptr;
      if (user) kind = static_cast<int>(user->info().status().kind);
    });
    return kind;
  };
  ASSERT_TRUE(eventually([&] { return secondsKind() == 1; })) << secondsKind();
  service->stop();
  ASSERT_TRUE(eventually([&] { return !demo->net()->connected(); }));
  EXPECT_TRUE(eventually([&] { return secondsKind() == 0; })) << secondsKind();
}

}  // namespace net_client_server_test
