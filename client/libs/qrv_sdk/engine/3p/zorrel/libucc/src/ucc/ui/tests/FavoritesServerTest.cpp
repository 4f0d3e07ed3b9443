// Favourites of one account kept by two clients against the local
// service's chat server: a save reaches the other client, and a stale save
// is answered "version expired", waits for the server's list and is made
// once more with its version, no more.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TwoLoops.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/FavoritesMgr.h"

namespace {

using namespace ucc_ui_test;
using UCC::UI::FavoritesMgr;

const FavoritesMgr::ChatKey kRoom1{0x1000000000000000ull, 1};
const FavoritesMgr::ChatKey kRoom2{0x1000000000000000ull, 2};
const FavoritesMgr::ChatKey kRoom3{0x1000000000000000ull, 3};

class FavoritesServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
  void SetUp() override {
    char folder[] = "/tmp/qrv_ui_favourites_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    state = folder;
    service = std::make_unique<Testing::LocalService>();
    service->useStateDir(state);
    service->start();
    // Three rooms of the account, so that the favourites resolve.
    service->admin("POST", "/_admin/chat/generate", R"({"users": 0, "chats": 3, "members": 1, "owner": 1001})");
  }
  void TearDown() override {
    service->stop();
    service.reset();
    std::filesystem::remove_all(state);
  }
  std::unique_ptr<TwoLoops> client() {
    auto loops = std::make_unique<TwoLoops>(
        0, true, [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); });
    loops->loop.call([&] {
      loops->client->connection.serverUrl = service->chatUrl();
      loops->client->connection.login = "1001";
      loops->client->connection.password = "ws-demo-token";
      loops->client->connect();
    });
    EXPECT_TRUE(eventually([&] { return loops->client->uiLog.count("established") == 1; }));
    return loops;
  }
  static FavoritesMgr::Keys favourites(TwoLoops& c, uint64_t* version = nullptr) {
    FavoritesMgr::Keys out;
    c.onWorker([&] {
      out = c.net()->favorites().favorites();
      if (version)
        *version = c.net()->favorites().version();
    });
    return out;
  }
  static void change(TwoLoops& c, const FavoritesMgr::ChatKey& chat, bool add) {
    c.onWorker([&] { c.net()->favorites().change(chat, add); });
  }
  size_t saves() {
    const std::string listed = service->admin("GET", "/_admin/chat/saves", "");
    size_t n = 0;
    for (size_t at = listed.find("\"answer\""); at != std::string::npos; at = listed.find("\"answer\"", at + 1))
      ++n;
    return n;
  }

  std::filesystem::path state;
  std::unique_ptr<Testing::LocalService> service;
};

TEST_F(FavoritesServer, ASaveReachesTheOtherClientAndAStaleOneIsMadeOnceMore) {
  auto first = client();
  auto second = client();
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
  const std::string listed = service->admin("GET", "/_admin/chat/saves", "");
  EXPECT_EQ(saves(), 3u) << listed;
  EXPECT_NE(listed.find("version expired"), std::string::npos) << listed;
  for (auto* c : {first.get(), second.get()})
    c->loop.call([&] { c->client->close(); });
}

}  // namespace
