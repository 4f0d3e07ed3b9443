#include "checkconnection/TaskCheckConnection.h"

#include <chrono>
#include <cstdio>

#include <boost/asio/post.hpp>

#include "registry/AppRegistry.h"
#include "application/MessageWindow.h"
#include "application/ServiceSettings.h"
#include "application/TBService.h"
#include "checkconnection/CheckConnectionController.h"
#include "common/Logger.h"
#include "update/UpdateManager.h"
#include "update/WebConfig.h"

namespace CheckConnection {

namespace {

constexpr char kConfigFailed[] =
    "The Internet connection appears to be offline - make sure your firewall doesn't block %s/config";
constexpr char kServerFailed[] = "Could not connect to the server - make sure your firewall doesn't block %s/config";
constexpr char kSignalingFailed[] = "Unable to start signaling channel - make sure your firewall doesn't block %s";
constexpr char kBandwidthFailed[] = "Unable to test \"%s\" with %s";
constexpr char kTooLow[] = "%s %s is too low to participate in the meeting";
// How long destruction waits for the SDK worker's clean-up before it gives
// up on a worker that no longer runs.
constexpr auto kCleanupWait = std::chrono::seconds(10);

std::string format(const char* pattern, const std::string& a, const std::string& b = std::string()) {
  const int n = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str());
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, pattern, a.c_str(), b.c_str());
  return out;
}

}  // namespace

TaskCheckConnection::Services TaskCheckConnection::defaultServices() {
  Services s;
  s.makeWebConfig = []() -> std::shared_ptr<Update::WebConfig> {
    Update::UpdateManager* manager = Application::App::getUpdateManager();
    if (!manager) return nullptr;
    manager->webConfig();  // starts the manager's worker
    return Update::WebConfig::create(&manager->updateWorker(), manager->webConfigEnvironment());
  };
  s.configServerUrl = [] { return Application::serviceSettings().configServerUrl; };
  s.startMeetingClient = [] { (void)TBService::instance().meetingSession(); };
  s.sdkLoop = [] { return TBService::instance().ioService(); };
  return s;
}

TaskCheckConnection::Services& TaskCheckConnection::services() {
  static Services s = defaultServices();
  return s;
}

TaskCheckConnection::TaskCheckConnection(std::shared_ptr<ICheckConnection> listener)
    : listener_(std::move(listener)) {
  LOG_INF("[CheckConnection] TaskCheckConnection started");
}

TaskCheckConnection::~TaskCheckConnection() {
  release();
  LOG_INF("[CheckConnection] TaskCheckConnection stopped");
}

void TaskCheckConnection::release() {
  boost::asio::io_context* loop = services().sdkLoop ? services().sdkLoop() : nullptr;
  if (!loop) {
    LOG_WRN("[CheckConnection] clean was ignored");
    return;
  }
  auto cleanup = [inspector = std::move(inspector_)]() mutable {
    if (inspector) inspector->reset();
    inspector.reset();
  };
  // The last reference may go on the worker itself, which must not wait for
  // its own queue.
  if (loop->get_executor().running_in_this_thread()) {
    cleanup();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> cleaned = done->get_future();
  boost::asio::post(*loop, [cleanup = std::move(cleanup), done]() mutable {
    cleanup();
    done->set_value();
  });
  if (cleaned.wait_for(kCleanupWait) != std::future_status::ready)
    LOG_WRN("[CheckConnection] clean-up did not run on the SDK worker");
}

void TaskCheckConnection::fail(int32_t stage, const std::string& text) {
  listener_->stageFinished(stage, false);
  listener_->setError(stage, text);
  stopped_.store(true);
}

bool TaskCheckConnection::onSdkWorker(bool servicesTest, std::function<void(tb::NetworkInspectorClient&)> fn) {
  boost::asio::io_context* loop = services().sdkLoop ? services().sdkLoop() : nullptr;
  if (!loop) return false;
  std::weak_ptr<TaskCheckConnection> weak = weak_from_this();
  boost::asio::post(*loop, [weak, fn = std::move(fn), url = baseUrl_, servicesTest] {
    auto self = weak.lock();
    if (!self) return;
    try {
      if (services().runTest) {
        services().runTest(servicesTest, url);
        return;
      }
      if (!self->inspector_) self->inspector_ = std::make_shared<tb::NetworkInspectorClient>();
      self->inspector_->setDelegate(self.get());
      fn(*self->inspector_);
    } catch (const std::exception& e) {
      // The engine refused the test (its service is not running): a test
      // that could not start, as the inspector reports one.
      LOG_WRN("[CheckConnection] network test refused: %s", e.what());
      if (servicesTest)
        self->onVoIPServicesTestResult(url, true, 0, false, std::string(), false);
      else
        self->onBandwidthTestResult(url, true, 0, false, 0);
    }
  });
  return true;
}

void TaskCheckConnection::run() {
  if (stopped_.load()) return;
  BOOST_ASIO_CORO_REENTER(this) {
    // Stage 0: the configuration.
    listener_->stageStarted(kOnlineConfiguration);
    webConfig_ = services().makeWebConfig ? services().makeWebConfig() : nullptr;
    if (!webConfig_) {
      fail(kOnlineConfiguration, format(kConfigFailed, services().configServerUrl()));
      return;
    }
    {
      std::weak_ptr<TaskCheckConnection> weak = weak_from_this();
      configConnection_ = webConfig_->requestFinished.connect([weak](bool ok) {
        auto self = weak.lock();
        if (!self) return;
        Result& r = self->results_[kConfiguration];
        r.done = true;
        r.ok = ok;
        r.failed = !ok;
        const auto& urls = self->webConfig_->data.voip.baseURLs;
        self->baseUrl_ = urls.empty() ? std::string() : urls.front();
      });
    }
    webConfig_->request("check_connection", false, "");
    while (!results_[kConfiguration].done) {
      BOOST_ASIO_CORO_YIELD;
      if (stopped_.load()) return;
    }
    configConnection_.disconnect();
    if (!results_[kConfiguration].ok) {
      fail(kOnlineConfiguration, format(kConfigFailed, services().configServerUrl()));
      return;
    }

    // Stage 1: the web services.
    listener_->stageFinished(kOnlineConfiguration, true);
    listener_->stageStarted(kWebServices);
    {
      tb::web::AuthorizationParameters probe;
      probe.userName = kProbeCredential;
      probe.password = kProbeCredential;
      authorize.start(probe);
    }
    while (!authorize.isFinished()) {
      BOOST_ASIO_CORO_YIELD;
      if (stopped_.load()) return;
      authorize.step();
    }
    // Only an unreachable service fails: a refused sign-in is an answer.
    if (authorize.result().status == WebAPI::HttpOutOfRange) {
      fail(kWebServices, format(kServerFailed, services().configServerUrl()));
      return;
    }

    // Stage 2: the media services.
    listener_->stageFinished(kWebServices, true);
    listener_->stageStarted(kMediaServer);
    if (services().startMeetingClient) services().startMeetingClient();
    if (baseUrl_.empty()) {
      fail(kWebServices, format(kServerFailed, services().configServerUrl()));
      return;
    }
    if (!onSdkWorker(true, [url = baseUrl_](tb::NetworkInspectorClient& c) { c.testVoIPServices(url); })) {
      fail(kMediaServer, format(kSignalingFailed, baseUrl_));
      return;
    }
    while (!results_[kServicesAll].done && !results_[kServicesAll].failed) {
      BOOST_ASIO_CORO_YIELD;
      if (stopped_.load()) return;
    }
    if (!results_[kServicesAll].ok) {
      listener_->stageFinished(kMediaServer, false);
      stopped_.store(true);
      return;
    }

    // Stage 3: the bandwidth.
    listener_->stageFinished(kMediaServer, true);
    listener_->stageStarted(kAvailableBandwidth);
    if (!onSdkWorker(false, [url = baseUrl_](tb::NetworkInspectorClient& c) { c.testBandwidth(url, 0); })) {
      fail(kAvailableBandwidth, format(kBandwidthFailed, "Latency", baseUrl_));
      return;
    }
    while (!results_[kBandwidthAll].done && !results_[kBandwidthAll].failed) {
      BOOST_ASIO_CORO_YIELD;
      if (stopped_.load()) return;
    }
    listener_->stageFinished(kAvailableBandwidth, results_[kBandwidthAll].ok);
    if (!results_[kBandwidthAll].ok) stopped_.store(true);
  }
}

void TaskCheckConnection::onVoIPServicesTestResult(const std::string& sbcUrl, bool finished, int32_t step,
                                                   bool success, const std::string&, bool) {
  const int32_t entry = step >= 1 && step <= 3 ? kServicesFirst + step - 1 : -1;
  const std::string error = success ? std::string() : format(kSignalingFailed, sbcUrl);
  const bool lost = entry < 0 && finished && !success;
  std::weak_ptr<TaskCheckConnection> weak = weak_from_this();
  Application::runOnUIThread([weak, entry, success, error, lost] {
    if (auto self = weak.lock()) self->apply(entry, success, kMediaServer, error, -1, std::string(), lost);
  });
}

void TaskCheckConnection::onBandwidthTestResult(const std::string& sbcUrl, bool finished, int32_t type,
                                                bool success, uint32_t value) {
  const char* name = type == 1 ? "Latency" : type == 2 ? "Download speed" : type == 4 ? "Upload speed" : "";
  const int32_t entry = type == 1 ? kLatencyEntry : type == 2 ? kDownloadEntry : type == 4 ? kUploadEntry : -1;
  std::string error, display;
  bool ok = success;
  if (!success) {
    error = format(kBandwidthFailed, name, sbcUrl);
  } else if (!stopped_.load()) {
    const std::string measured = formatMeasurement(type == 1, value);
    if ((entry == kDownloadEntry || entry == kUploadEntry) && value <= 1023) {
      display = format(kTooLow, name, measured);
      ok = false;
    } else {
      display = std::string(name) + ": " + measured;
    }
  }
  const bool lost = entry < 0 && finished && !success;
  std::weak_ptr<TaskCheckConnection> weak = weak_from_this();
  Application::runOnUIThread([weak, entry, ok, error, display, lost] {
    if (auto self = weak.lock()) self->apply(entry, ok, kAvailableBandwidth, error, entry, display, lost);
  });
}

void TaskCheckConnection::apply(int32_t entry, bool ok, int32_t errorStage, const std::string& error,
                                int32_t resultKind, const std::string& display, bool finishedWithoutEntry) {
  // A check that has ended, or was cancelled, shows nothing more.
  if (!isFinished() && !stopped_.load()) {
    if (!display.empty()) listener_->setResult(resultKind, display);
    if (!error.empty()) listener_->setError(errorStage, error);
  }
  const int32_t all = errorStage == kMediaServer ? kServicesAll : kBandwidthAll;
  if (entry >= 0) {
    Result& r = results_[static_cast<size_t>(entry)];
    r.done = true;
    r.ok = ok;
  }
  // A test that could not start names no measurement: it fails the stage.
  if (finishedWithoutEntry) results_[static_cast<size_t>(all)].failed = true;
  recompute(all, all == kServicesAll ? kServicesFirst : kLatencyEntry);
}

void TaskCheckConnection::recompute(int32_t all, int32_t first) {
  Result& sum = results_[static_cast<size_t>(all)];
  bool done = true, ok = true, failed = sum.failed;
  for (int32_t i = first; i < first + 3; ++i) {
    const Result& r = results_[static_cast<size_t>(i)];
    done = done && r.done;
    ok = ok && r.ok;
    failed = failed || (r.done && !r.ok);
  }
  sum.done = done;
  sum.ok = done && ok && !failed;
  sum.failed = failed;
}

}  // namespace CheckConnection
