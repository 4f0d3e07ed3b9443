// A persona's roster request against the local service's chat server: the
// roster items come back as a sync, and only the final Ok tells the
// resolver that the roster arrived.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TwoLoops.h"
#include "common/SOM.h"
#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"
#include "ucc/ui/DefaultResolver.h"

namespace roster_server_test {

using namespace ucc_ui_test;

size_t linesWith(qrv_test::ScopedCapture& log, const std::string& part) {
  size_t n = 0;
  for (const std::string& m : log->messages())
    n += m.find(part) != std::string::npos;
  return n;
}

TEST(RosterServer, TheResolversRosterRequestIsAnsweredAndOnlyAFinalOkCounts) {
  Utils::SOM::instance().createAll();
  char folder[] = "/tmp/qrv_ui_roster_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path state = folder;
  auto service = std::make_unique<Testing::LocalService>();
  service->useStateDir(state);
  service->start();
  {
    qrv_test::ScopedCapture log;
    // Without the login's roster sync the resolver asks for its roster once
    // connected, and the login completes on its answer.
    TwoLoops loops(UCC::UI::NetClient::kNoRosterSync, true,
                   [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); });
    loops.loop.call([&] {
      loops.client->connection.serverUrl = service->chatUrl();
      loops.client->connection.login = "1001";
      loops.client->connection.password = "ws-demo-token";
      loops.client->connect();
    });
    const std::string received = "roster for persona 1001 received";
    ASSERT_TRUE(eventually([&] { return linesWith(log, received) == 1; })) << "the roster asked at connect";
    ASSERT_TRUE(eventually([&] { return loops.client->uiLog.count("state 5") == 1; }));

    service->admin("POST", "/_admin/chat/fault", "{\"fault\": \"roster_not_final\"}");
    loops.onWorker([&] { loops.net()->resolvers()[0].second->requestRoster(); });
    ASSERT_TRUE(eventually([&] { return linesWith(log, "UCC::UI skip not final Ok in roster response") == 1; }));
    EXPECT_EQ(linesWith(log, received), 1u);

    loops.onWorker([&] { loops.net()->resolvers()[0].second->requestRoster(); });
    ASSERT_TRUE(eventually([&] { return linesWith(log, received) == 2; }));
    EXPECT_EQ(linesWith(log, "UCC::UI unsuported packet"), 0u) << "roster items are read as a sync";
    const std::string seen = service->admin("GET", "/_admin/chat/state").body;
    EXPECT_NE(seen.find("\"body\": \"06000100" + std::string(56, '0') + "\""), std::string::npos)
        << "the roster request: object type 6, command 1";
    loops.loop.call([&] { loops.client->close(); });
  }
  service->stop();
  service.reset();
  std::filesystem::remove_all(state);
}

}  // namespace roster_server_test
