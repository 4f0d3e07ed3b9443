// A worker, a dispatcher on it and the local service's collector, for the
// tests of the dispatcher and the back-ends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "CollectorSupport.h"
#include "qrv_test/LogCapture.h"
#include "analytics/Analytics.h"
#include "common/Processor.h"
#include "common/QueryString.h"

namespace tb::Analytics {

inline Event ev(Attributes attributes) { return Event(std::move(attributes)); }

inline double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class CollectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new Testing::LocalService();
    service->start();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(service->stop(), 0);
    delete service;
    service = nullptr;
  }
  void SetUp() override {
    Testing::clearCollected(*service);
    worker.start();
  }
  void TearDown() override {
    dispatcher.reset();
    worker.stop(true);
    service->admin(Testing::collectorPort(*service), "DELETE", "/_admin/faults");
  }

  // A dispatcher on the worker with these back-ends; the collector's base URL
  // is put in front of each url.
  bool open(Dispatcher::Settings settings, std::chrono::milliseconds period = std::chrono::seconds(60)) {
    for (auto& [kind, s] : settings) s.url = service->analyticsUrl() + s.url;
    dispatcher = std::make_unique<Dispatcher>(period);
    return dispatcher->init(&worker, settings);
  }

  Handlers counting() {
    return handlersFor([this](bool) { ++completions; });
  }

  size_t logged(const std::string& message) {
    size_t n = 0;
    for (const auto& m : log->messages()) n += m == message;
    return n;
  }

  static inline Testing::LocalService* service = nullptr;
  qrv_test::ScopedCapture log;
  ASIO::Processor worker{"ANALYTICS"};
  std::unique_ptr<Dispatcher> dispatcher;
  std::atomic<int> completions{0};
};

}  // namespace tb::Analytics
