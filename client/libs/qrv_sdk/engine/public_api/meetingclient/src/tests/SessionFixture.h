// A meeting client session on a real "SDKIO" worker with the VoIP service
// running on it over fake engines and a recording SIP-engine sink. Tests
// call the session from the test thread, as the application does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MeetingFixture.h"
#include "common/Processor.h"
#include "meetingclient/DelegatesProvider.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "qrv_test/Eventually.h"

namespace qrv_test {

// Lets a test hold the worker busy until it opens the gate.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  bool entered = false;
  void wait() {
    std::unique_lock<std::mutex> l(m);
    entered = true;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  }
  void waitEntered() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
};

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    worker.start();
    worker.waitStarted();
    ASSERT_TRUE(onWorker([] { gn::VoIPService::instance().start(workerLoop(), nullptr); }));
  }

  void TearDown() override {
    session.reset();
    onWorker([] {
      gn::VoIPService::instance().stop();
    });
    worker.stop(true);
    gn::VoIPService::destroyInstance();
  }

  static ASIO::EventLoop& workerLoop() { return *s_worker; }

  // Runs f on the worker and waits for it.
  bool onWorker(std::function<void()> f) { return tb::postAndWait<void>(&worker.m_ioService, std::move(f), 30); }

  // A session on the worker with the fixture's delegates.
  std::shared_ptr<tb::MeetingClientSession> makeSession(
      tb::MeetingClientSession::Factories factories = tb::MeetingClientSession::Factories::standard()) {
    auto s = std::make_shared<tb::MeetingClientSession>(std::move(factories));
    s->setIOService(&worker.m_ioService);
    s->setDelegates(&provider);
    return s;
  }

  // Brings the session's call to state 4 with the given own id.
  void connect(uint32_t ownId = 7) {
    auto client = session->client();
    onWorker([&] {
      gn::NoticeAttributes a;
      a.setValue("call_state", 4);
      a.setValue("session_id", ownId);
      client->getVoIPClient()->session()->notifyCallInfo(a);
    });
    ASSERT_TRUE(waitFor([&] { return client->isCallActive(); }));
  }

  // The command lines handed to the VoIP client so far.
  std::vector<std::string> sentLines() {
    std::vector<std::string> out;
    for (auto& n : sip.notices())
      if (n.kind() == gn::Notice::Message) out.push_back(n.get("msg"));
    return out;
  }

  // One real-time text from the bridge, delivered on the worker.
  void rt(const std::string& text) {
    auto client = session->client();
    onWorker([&] {
      gn::NoticeAttributes a;
      a.set("message", text);
      client->getVoIPClient()->session()->notifyRTMessage(a);
    });
  }

  static bool waitFor(const std::function<bool()>& condition) {
    return qrv_test::eventually(condition, std::chrono::seconds(20));
  }

  struct WorkerName : ASIO::Processor {
    WorkerName() : ASIO::Processor("SDKIO") { s_worker = this; }
  };

  gn::fakes::EngineFactories engines;
  gn::fakes::NoticeRecorder sip;
  inline static ASIO::EventLoop* s_worker = nullptr;
  WorkerName worker;
  tb::DelegatesProvider provider;
  std::shared_ptr<tb::MeetingClientSession> session;
};

}  // namespace qrv_test
