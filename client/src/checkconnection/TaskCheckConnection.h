// One run of the connection check, a resumable job of the UI thread's task
// list: the remote configuration (stage 0), an authorize call with a name
// and password that belong to no account (stage 1: only whether the service
// answers matters), the SDK's services test (stage 2) and bandwidth test
// (stage 3) on the configuration's media base URL.
//
// Threads: the step, the result table and every listener call run on the
// UI thread. The delegate's reports come on the SDK worker and only hand
// their result to the UI thread (through the message window, holding a weak
// reference). Destruction waits until the SDK worker has let go of the
// network-inspector client.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "async/Job.h"
#include "meetingclient/NetworkInspectorClient.h"
#include "webapi/TaskWSCall.h"

namespace boost::asio {
class io_context;
}
namespace Update {
class WebConfig;
}

namespace CheckConnection {

class ICheckConnection;

class TaskCheckConnection : public async::task<TaskCheckConnection>,
                            public tb::INetworkInspectorNotificationsDelegate,
                            public std::enable_shared_from_this<TaskCheckConnection> {
 public:
  // The placeholder sign-in of the web-services probe; no account has it.
  static constexpr char kProbeCredential[] = "qrv-connection-check";

  // Entries of the result table.
  enum Entry : int32_t {
    kConfiguration = 0,
    kLatencyEntry = 3,
    kDownloadEntry = 4,
    kUploadEntry = 5,
    kServicesFirst = 7,  // types 1, 2, 3 at 7, 8, 9
    kServicesAll = 10,
    kBandwidthAll = 11,
    kEntries = 12,
  };
  struct Result {
    bool done = false;
    bool ok = false;
    bool failed = false;
  };

  // Where the task meets the rest of the program; the defaults reach the
  // update manager, the service settings and the SDK. Tests replace them.
  struct Services {
    std::function<std::shared_ptr<Update::WebConfig>()> makeWebConfig;
    std::function<std::string()> configServerUrl;
    // Makes sure the SDK's meeting client runs.
    std::function<void()> startMeetingClient;
    // The SDK worker's loop; null without a meeting client.
    std::function<boost::asio::io_context*()> sdkLoop;
    // When set, runs on the SDK worker in place of the network-inspector
    // client's test (tests report through the delegate themselves).
    std::function<void(bool servicesTest, const std::string& url)> runTest;
  };
  static Services& services();
  // The defaults, for a test that replaced them.
  static Services defaultServices();

  explicit TaskCheckConnection(std::shared_ptr<ICheckConnection> listener);
  ~TaskCheckConnection();

  void stop() { stopped_.store(true); }
  bool stopped() const { return stopped_.load(); }
  const Result& result(int32_t entry) const { return results_[static_cast<size_t>(entry)]; }
  const std::string& mediaBaseUrl() const { return baseUrl_; }

  // The delegate, on the SDK worker.
  void onBandwidthTestResult(const std::string& sbcUrl, bool finished, int32_t type, bool success,
                             uint32_t value) override;
  void onVoIPServicesTestResult(const std::string& sbcUrl, bool finished, int32_t step, bool success,
                                const std::string& endpoint, bool viaGateway) override;

  WebAPI::TaskWSCall_authorize authorize;

 protected:
  void run() override;

 private:
  void fail(int32_t stage, const std::string& text);
  // Posts fn to the SDK worker with the network-inspector client (made on
  // first use, with this task as its delegate); false without a worker.
  bool onSdkWorker(bool servicesTest, std::function<void(tb::NetworkInspectorClient&)> fn);
  // On the UI thread: one report's outcome.
  void apply(int32_t entry, bool ok, int32_t errorStage, const std::string& error, int32_t resultKind,
             const std::string& display, bool finishedWithoutEntry);
  void recompute(int32_t all, int32_t first);
  void release();

  std::shared_ptr<ICheckConnection> listener_;
  std::shared_ptr<Update::WebConfig> webConfig_;
  boost::signals2::scoped_connection configConnection_;
  std::shared_ptr<tb::NetworkInspectorClient> inspector_;  // SDK worker only
  std::string baseUrl_;
  std::array<Result, kEntries> results_{};
  std::atomic<bool> stopped_{false};
};

}  // namespace CheckConnection
