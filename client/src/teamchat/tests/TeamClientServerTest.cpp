// The team-chat client at the application's option word against the local
// service's chat server: a persona that the server attaches on a sub
// channel gets its channel and becomes ready.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/NetClient.h"
#include "UiLoopWait.h"

namespace team_client_server_test {

TEST(TeamClientServer, ASubPersonaAssignedByTheServerGetsItsChannelAndBecomesReady) {
  Utils::SOM::instance().createAll();
  std::string folder = "/tmp/qrv_team_client_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Testing::LocalService service;
  service.useStateDir(folder);
  service.start();
  service.admin("POST", "/_admin/chat/persona", R"({"owner": 1001, "persona": 1002})");

  teamWorkerName = "TEAM";
  Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    auto* client = new Team::TeamClient();
    client->setDispatcher(ThreadDispatcher::install());
    client->init(0, "", false);
    UCC::ConnectionInfo info;
    info.serverUrl = service.chatUrl();
    info.login = "1001";
    info.password = "ws-demo-token";
    client->start(info, true);

    const auto& until = team_chat_server_test::runUiUntil;
    EXPECT_TRUE(until([&] {
      UCC::UI::APersona* sub = client->findPersona(1002);
      return sub && sub->ready();
    }));
    if (UCC::UI::APersona* sub = client->findPersona(1002)) {
      EXPECT_EQ(sub->channel(), 1);
      EXPECT_FALSE(sub->isMain());
    }
    EXPECT_TRUE(until([&] { return client->ready(); }));

    // The server drops the connection: the model's tasks for it are posted
    // to the UI loop while the client goes away; run then, they reach
    // nothing of it.
    service.admin("POST", "/_admin/chat/drop", "{}");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The network side sees the end on the team-chat thread (and posts its
    // UI work) before the client goes.
    while (client->net()->connected() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(client->net()->connected());
    delete client;
    team_chat_server_test::drainUi();
  }
  Team::TeamClientThread::destroyInstance();
  ThreadDispatcher::destroy();
  service.stop();
  std::filesystem::remove_all(folder);
}

}  // namespace team_client_server_test
