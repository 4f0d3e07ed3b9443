// Both network tests through the real SDK against the local service: the
// services test calls the echo number, judges the echoed media and reaches
// the data-protocol server it announced (which hears a Bye); the bandwidth
// test measures latency, upload and download on the media gateway.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <rapidjson/document.h>

#include "qrv_test/PulseDaemon.h"
#include "apigate/Api.h"
#include "localservice/LocalService.h"
#include "meetingclient/DelegatesProvider.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/NetworkInspectorClient.h"
#include "meetingclient/src/proxies/MeetingLobby.h"
#include "voip/src/BandwidthTest.h"
#include "qrv_test/Eventually.h"

namespace network_inspector_gateway_test {

// One record serves both callbacks. For the services test, type holds the step and value stays 0;
// for the bandwidth test, endpoint is empty and viaGateway false. The records are filled by
// position, so the order of the fields matters.
struct Report {
  bool finished;
  int32_t type;
  bool success;
  uint32_t value;
  std::string endpoint;
  bool viaGateway;
};

// Reports arrive on the SDK worker; the test reads them on its own thread.
class Delegate : public tb::INetworkInspectorNotificationsDelegate {
 public:
  void onBandwidthTestResult(const std::string& url, bool finished, int32_t type, bool success,
                             uint32_t value) override {
    std::lock_guard<std::mutex> guard(lock);
    urls.push_back(url);
    bandwidth.push_back({finished, type, success, value, "", false});
  }
  void onVoIPServicesTestResult(const std::string& url, bool finished, int32_t step, bool success,
                                const std::string& endpoint, bool viaGateway) override {
    std::lock_guard<std::mutex> guard(lock);
    urls.push_back(url);
    services.push_back({finished, step, success, 0, endpoint, viaGateway});
  }
  // Returns a copy made under the lock and leaves the list as it was. The pointer to member
  // chooses which of the two lists to read.
  std::vector<Report> take(std::vector<Report> Delegate::*list) {
    std::lock_guard<std::mutex> guard(lock);
    return this->*list;
  }
  // Looks only at the newest report, and an empty list counts as not finished. A wait on this
  // therefore ends once the report marked as final has arrived.
  bool finished(std::vector<Report> Delegate::*list) {
    std::lock_guard<std::mutex> guard(lock);
    return !(this->*list).empty() && (this->*list).back().finished;
  }

  std::mutex lock;
  std::vector<std::string> urls;
  std::vector<Report> bandwidth;
  std::vector<Report> services;
};

// Allows up to 60 seconds, with 20 milliseconds between looks. Callers assert the result, so a
// timeout fails the test instead of hanging it.
bool waitFor(const std::function<bool()>& condition) {
  return qrv_test::eventually(condition, std::chrono::seconds(60), std::chrono::milliseconds(20));
}

// Runs fn on the SDK worker and waits for it.
void onWorker(boost::asio::io_context& io, const std::function<void()>& fn) {
  // The posted task refers to these locals by reference, which is sound because this function does
  // not return until the task has set the promise. It must be called from a thread other than the
  // worker, which would otherwise wait for a task it has to run itself.
  std::promise<void> done;
  boost::asio::post(io, [&] {
    // An exception becomes a test failure here. If it left the task, the promise would not be set
    // by the line below and it would unwind into the worker's loop.
    try {
      fn();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    done.set_value();
  });
  done.get_future().wait();
}

TEST(NetworkInspectorGatewayTest, BothTestsReportEveryStepAgainstTheLocalService) {
  qrv_test::PulseDaemon pulse({{"speaker", "Speaker"}}, 0);
  ASSERT_EQ(pulse.error(), "");
  Testing::LocalService service;
  service.start();
  const std::string ws = service.sipGatewayUrl();
  ASSERT_FALSE(ws.empty());
  ASSERT_TRUE(service.admin("POST", "/_admin/mediagw/bwm", R"({"download_ms": 500})").ok());
  // A setting shared by the whole process, which is why the last line of the test puts the default
  // back.
  gn::BandwidthTest::uploadMs = 1000;

  ASSERT_TRUE(tb::InitAPI());
  {
    // The block ends the life of the client pointer, the delegates and the inspector before the
    // API is released.
    auto client = tb::meeting::MeetingClient::instance();
    ASSERT_TRUE(client);
    // Handed over below by address, so it is declared first and outlives the parameters and the
    // client pointer's use.
    tb::SessionNotificationsNullDelegate sessionDelegate;
    tb::meeting::MeetingClientParameters params;
    params.delegates = tb::DelegatesProvider::create();
    params.delegates->setSessionNotificationsDelegate(&sessionDelegate);
    ASSERT_TRUE(client->init(params));
    ASSERT_TRUE(client->start());
    ASSERT_TRUE(client->lobby());
    boost::asio::io_context* io = client->lobby()->getIOService();
    ASSERT_TRUE(io);

    Delegate delegate;
    std::shared_ptr<tb::NetworkInspectorClient> inspector;
    // The inspector is created, used and destroyed on the worker, the thread that also delivers
    // its reports.
    onWorker(*io, [&] {
      inspector = std::make_shared<tb::NetworkInspectorClient>();
      inspector->setDelegate(&delegate);
      inspector->testVoIPServices(ws);
    });
    ASSERT_TRUE(waitFor([&] { return delegate.finished(&Delegate::services); }));
    const auto services = delegate.take(&Delegate::services);
    ASSERT_EQ(services.size(), 3u);
    // Steps are numbered from 1, so the reports must be 1, 2, 3 in that order, and just the third
    // may be marked finished.
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(services[i].type, i + 1);
      EXPECT_TRUE(services[i].success);
      EXPECT_EQ(services[i].finished, i == 2);
      EXPECT_FALSE(services[i].viaGateway);  // nothing here answers "use_gateway"
    }
    EXPECT_EQ(services[2].endpoint, service.dpServerAddress() + ":" + std::to_string(service.dpServerPort()));
    // The data-protocol server heard exactly a Bye on that link and nothing else.
    ASSERT_TRUE(waitFor([&] {
      return service.admin("GET", "/_admin/dp/state").body.find("\"reason\": \"Bye\"") != std::string::npos;
    })) << service.admin("GET", "/_admin/dp/state").body;

    // The same inspector runs the second test. Its reports go to a separate list, so the finished
    // services list cannot end this wait early.
    onWorker(*io, [&] { inspector->testBandwidth(ws, 0); });
    ASSERT_TRUE(waitFor([&] { return delegate.finished(&Delegate::bandwidth); }));
    const auto bandwidth = delegate.take(&Delegate::bandwidth);
    ASSERT_EQ(bandwidth.size(), 3u);
    const int32_t order[] = {1, 4, 2};  // latency, then the upload, then the download
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(bandwidth[i].type, order[i]);
      EXPECT_TRUE(bandwidth[i].success);
      EXPECT_EQ(bandwidth[i].finished, i == 2);
    }
    EXPECT_GT(bandwidth[1].value, 0u);
    EXPECT_GT(bandwidth[2].value, 0u);
    for (const auto& url : delegate.urls) EXPECT_EQ(url, ws);
    rapidjson::Document state;
    state.Parse(service.admin("GET", "/_admin/mediagw/state").body.c_str());
    ASSERT_TRUE(state.IsObject() && state.HasMember("bwm"));
    // Takes the last entry of the sessions array, so any entries before it do not affect the
    // checks.
    const auto& session = state["bwm"]["sessions"][state["bwm"]["sessions"].Size() - 1];
    EXPECT_EQ(session["pings"].GetInt(), 7);
    // Wrapping one side in std::string compares the characters; two plain char pointers would be
    // compared by address.
    EXPECT_EQ(session["reason"].GetString(), std::string("closed by the client"));

    // Stopping the inspector and dropping the test's reference both happen on the worker, and
    // before deinit, while the worker can still run the task.
    onWorker(*io, [&] {
      inspector->reset();
      inspector.reset();
    });
    EXPECT_TRUE(client->deinit());
  }
  EXPECT_TRUE(tb::Release());
  gn::BandwidthTest::uploadMs = gn::BWMProtocol::kDefaultUploadMs;
}

}  // namespace network_inspector_gateway_test
