#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "apigate/SdkApp.h"
#include "common/Version.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/DelegatesProvider.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/MeetingClientProxy.h"
#include "meetingclient/src/proxies/MeetingConfigurationImpl.h"
#include "meetingclient/src/proxies/MeetingLobbyProxy.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"
#include "voip/src/VoIPService.h"
#include "voip/voe/VoETypes.h"

// The SDK's worker runs for the whole binary (see MeetingLobbyTest.cpp).

namespace meeting_client_test {

using tb::meeting::MeetingClientProxy;

const std::string kNotInitialized = "[SDK] MeetingClient is not initialized properly, use 'init' method first";
const std::string kNotStarted =
    "[SDK] MeetingSession is not initialized properly, use 'MeetingClient.start' method first";

// Lines logged after the marker this object writes when made.
class LogSince {
 public:
  LogSince() { LOG_DBG("client test marker %d", ++s_marks); }
  std::vector<std::string> lines() {
    auto all = capture->messages();
    auto mark = std::find(all.begin(), all.end(), "client test marker " + std::to_string(s_marks));
    return {mark == all.end() ? all.begin() : mark + 1, all.end()};
  }
  int count(const std::string& line) {
    auto all = lines();
    return static_cast<int>(std::count(all.begin(), all.end(), line));
  }
  bool hasPrefix(const std::string& prefix) {
    for (const auto& line : lines())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

 private:
  static inline int s_marks = 0;
  qrv_test::ScopedCapture capture;
};

void drainWorker() {
  std::promise<void> done;
  boost::asio::post(*tb::SdkApp::existing()->getIOService(), [&done] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// A client whose lobbies start and stop a stand-in for the VoIP service.
MeetingClientProxy::LobbyFactory quietLobbies(int* made = nullptr) {
  return [made] {
    if (made) ++*made;
    tb::MeetingLobbyProxy::Options options;
    options.startVoIP = [] {};
    options.stopVoIP = [] {};
    return std::make_shared<tb::MeetingLobbyProxy>(options);
  };
}

TEST(MeetingClientTest, InitStartSessionStopAndDeinit) {
  int lobbies = 0;
  MeetingClientProxy client(quietLobbies(&lobbies));
  auto first = tb::DelegatesProvider::create();
  auto second = tb::DelegatesProvider::create();

  tb::meeting::MeetingClientParameters params;
  params.delegates = first;
  ASSERT_TRUE(client.init(params));
  tb::MeetingLobby* lobby = client.lobby();
  ASSERT_NE(lobby, nullptr);
  EXPECT_EQ(client.delegates(), static_cast<tb::IDelegatesGetter*>(first.get()));
  // A second init replaces the set and keeps the lobby and its settings.
  params.delegates = second;
  params.audioCodecMode = 3;
  ASSERT_TRUE(client.init(params));
  EXPECT_EQ(client.lobby(), lobby);
  EXPECT_EQ(lobbies, 1);
  EXPECT_EQ(client.delegates(), static_cast<tb::IDelegatesGetter*>(second.get()));
  EXPECT_EQ(lobby->getAudioCodecMode(), 1);

  {
    LogSince log;
    EXPECT_FALSE(client.session());
    EXPECT_EQ(log.count(kNotStarted), 1);
  }
  EXPECT_FALSE(client.isStarted());
  ASSERT_TRUE(client.start());
  EXPECT_TRUE(client.isStarted());
  {
    LogSince log;
    EXPECT_FALSE(client.start());
    EXPECT_TRUE(log.lines().empty());
  }
  auto session = client.session();
  ASSERT_TRUE(session);
  EXPECT_EQ(client.session(), session);
  auto configuration = client.configuration();
  ASSERT_TRUE(configuration);
  EXPECT_EQ(client.configuration(), configuration);
  auto* proxy = dynamic_cast<tb::meeting::MeetingSessionProxy*>(session.get());
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->voipFeature()->configuration(), configuration.get());
  EXPECT_EQ(proxy->videoFeature()->configuration(), configuration.get());
  // The meeting core refuses a record without a signalling URL: no call.
  tb::MeetingSessionParameters refused;
  refused.phoneNumber = "5550100";
  EXPECT_EQ(proxy->startCall(refused), tb::types::CallId{});
  EXPECT_FALSE(proxy->start(refused));

  // stop drops the proxy: after a new start the session is a new one.
  EXPECT_TRUE(client.stop());
  EXPECT_FALSE(client.isStarted());
  {
    LogSince log;
    EXPECT_FALSE(client.session());
    EXPECT_EQ(log.count(kNotStarted), 1);
  }
  ASSERT_TRUE(client.start());
  auto again = client.session();
  ASSERT_TRUE(again);
  EXPECT_NE(again, session);
  EXPECT_EQ(client.configuration(), configuration);

  // deinit ends the lobby; the configuration held meanwhile becomes inert.
  EXPECT_TRUE(client.deinit());
  EXPECT_EQ(client.lobby(), nullptr);
  EXPECT_FALSE(client.isStarted());
  {
    LogSince log;
    configuration->setProxy("proxy.example:3128");
    configuration->setPlatformName("Linux");
    configuration->setReservedOption1(1);
    EXPECT_EQ(configuration->getDefaultPlayoutDevice(), -1);
    EXPECT_EQ(configuration->getRecordDevicesCount(), 0u);
    EXPECT_EQ(configuration->getPlayoutDeviceAtIndex(0), gn::VoE::Device());
    EXPECT_TRUE(log.lines().empty());
  }
  EXPECT_TRUE(client.deinit());
  ASSERT_TRUE(client.init(params));
  EXPECT_EQ(lobbies, 2);
  EXPECT_EQ(client.lobby()->getAudioCodecMode(), 3);
  auto renewed = client.configuration();
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed, configuration);

  // Without a delegate set the lobby starts with none.
  params.delegates.reset();
  client.init(params);
  EXPECT_EQ(client.delegates(), nullptr);
  EXPECT_TRUE(client.start());
  EXPECT_TRUE(client.deinit());
}

// The real VoIP service behind a started client: device queries reach the
// voice engine through the session object; setters reach the service.
TEST(MeetingConfigurationTest, DeviceQueriesAndSetters) {
  MeetingClientProxy client;
  ASSERT_TRUE(client.init({}));
  auto configuration = client.configuration();
  ASSERT_TRUE(configuration);
  {
    LogSince log;
    EXPECT_EQ(configuration->getDefaultPlayoutDevice(), -1);
    EXPECT_EQ(configuration->getDefaultRecordDevice(), -1);
    EXPECT_EQ(configuration->getPlayoutDevicesCount(), 0u);
    EXPECT_EQ(configuration->getRecordDevicesCount(), 0u);
    EXPECT_EQ(configuration->getPlayoutDeviceAtIndex(0), gn::VoE::Device());
    EXPECT_EQ(configuration->getRecordDeviceAtIndex(0), gn::VoE::Device());
    EXPECT_TRUE(log.lines().empty());
  }
  ASSERT_TRUE(client.start());
  configuration->setPlatformName("Linux");
  configuration->setApplicationName("Quorvane");
  configuration->setApplicationVersion("3.2.1");
  configuration->setProxy("proxy.example:3128");
  EXPECT_EQ(client.lobby()->getProxy(), "proxy.example:3128");
  drainWorker();
  EXPECT_EQ(gn::VoIPService::instance().platform(), "Linux");
  EXPECT_EQ(gn::VoIPService::instance().name(), "Quorvane");
  EXPECT_EQ(gn::VoIPService::instance().versionText(), "3.2.1");

  struct Case {
    const char* name;
    size_t (tb::meeting::MeetingConfiguration::*count)();
    gn::VoE::Device (tb::meeting::MeetingConfiguration::*at)(size_t);
  } cases[] = {
      {"getPlayoutDeviceAtIndex", &tb::meeting::MeetingConfiguration::getPlayoutDevicesCount,
       &tb::meeting::MeetingConfiguration::getPlayoutDeviceAtIndex},
      {"getRecordDeviceAtIndex", &tb::meeting::MeetingConfiguration::getRecordDevicesCount,
       &tb::meeting::MeetingConfiguration::getRecordDeviceAtIndex},
  };
  for (const auto& c : cases) {
    const size_t count = (configuration.get()->*c.count)();
    for (size_t i = 0; i < count; ++i) EXPECT_FALSE((configuration.get()->*c.at)(i).name.empty()) << c.name;
    LogSince log;
    EXPECT_EQ((configuration.get()->*c.at)(count), gn::VoE::Device()) << c.name;
    EXPECT_TRUE(log.hasPrefix(std::string("MeetingConfigurationImpl::") + c.name + "(size_t idx) error="))
        << c.name;
  }
  EXPECT_GE(configuration->getDefaultPlayoutDevice(), -1);
  EXPECT_TRUE(client.deinit());
}

// The process-wide client is the SDK module "meeting_client" with its
// library versions; the SDK's release runs its deinit.
TEST(MeetingClientTest, InstanceIsTheRegisteredModule) {
  LogSince log;
  auto client = tb::meeting::MeetingClient::instance();
  ASSERT_TRUE(client);
  EXPECT_EQ(tb::meeting::MeetingClient::instance(), client);
  EXPECT_EQ(log.count("added sdk module - meeting_client"), 1);

  std::vector<std::pair<std::string, std::string>> libraries;
  const tb::ModuleVersion version = tb::SdkApp::existing()->getVersion();
  for (const auto& [name, v] : version.libraries())
    libraries.emplace_back(name, std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                                     std::to_string(v.build));
  auto at = [&](const std::string& name) {
    return std::find_if(libraries.begin(), libraries.end(), [&](const auto& e) { return e.first == name; }) -
           libraries.begin();
  };
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Lib dp", "0.99.102"},     {"Lib node", "0.99.102"},   {"Lib ws2sip", "2.11.0"},
      {"Lib MeetingClient", "0.4.1"}, {"Lib VoIP", "0.4.74"}, {"Lib Capture", "0.97.2"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_LT(at(expected[i].first), static_cast<long>(libraries.size())) << expected[i].first;
    EXPECT_EQ(libraries[at(expected[i].first)].second, expected[i].second);
    if (i > 0 && expected[i].first != "Lib ws2sip") {
      EXPECT_GT(at(expected[i].first), at(expected[i - 1].first));
    }
  }
  EXPECT_LT(at("Lib Boost"), static_cast<long>(libraries.size()));

  auto* proxy = dynamic_cast<MeetingClientProxy*>(client.get());
  ASSERT_NE(proxy, nullptr);
  ASSERT_TRUE(client->init({}));
  ASSERT_NE(client->lobby(), nullptr);
  proxy->onSdkTerminate();
  EXPECT_EQ(client->lobby(), nullptr);
  EXPECT_TRUE(log.hasPrefix("SdkModule::onSdkTerminate "));
}

}  // namespace meeting_client_test
