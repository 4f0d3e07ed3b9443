#include "webservices/HTTPRequestContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "Isolated.h"
#include "qrv_test/LogCapture.h"
#include "RequestTestSupport.h"
#include "ScriptedServer.h"
#include "apigate/Api.h"
#include "apigate/SdkApp.h"
#include "common/Logger.h"

namespace tb {
namespace {

using qrv_test::Journal;
using qrv_test::Peer;
using qrv_test::Report;
using qrv_test::reply;
using qrv_test::ScriptedServer;
using qrv_test::ScopedCapture;

// Records each outcome, then lets the container forget the request.
class TestContainer : public HTTPRequestContainer {
 public:
  TestContainer(ASIO::EventLoop* loop, Journal& journal) : HTTPRequestContainer(loop), m_journal(journal) {}
  ~TestContainer() override { dropAll(); }

  // Recorded after the container has forgotten the request.
  void onRequestDone(const HTTPRequest::Ptr& r) override {
    HTTPRequestContainer::onRequestDone(r);
    m_journal.add({Report::Done, r.get(), {}, 0, 0, 0});
  }
  void onRequestFailed(const HTTPRequest::Ptr& r, const std::string& text, int32_t code) override {
    HTTPRequestContainer::onRequestFailed(r, text, code);
    m_journal.add({Report::Failed, r.get(), text, code, 0, 0});
  }
  void onProgress(const HTTPRequest::Ptr&, uint64_t, uint64_t) override {}

 private:
  Journal& m_journal;
};

// Holds every connection until the client closes it.
ScriptedServer::Script holding() {
  return [](Peer& p) {
    p.readRequest();
    p.waitClosed();
  };
}

HTTPRequest::Params get(const std::string& url) {
  HTTPRequest::Params p;
  p.url = url;
  return p;
}

class HTTPRequestContainerTest : public ::testing::Test {
 protected:
  qrv_test::Worker worker;
  Journal journal;
};

TEST_F(HTTPRequestContainerTest, StartWithoutUrlIsRefused) {
  ScopedCapture log;
  TestContainer container(worker.loop(), journal);
  EXPECT_FALSE(container.start(get("")));
  EXPECT_EQ(container.requestCount(), 0u);
  bool logged = false;
  for (auto& m : log->messages())
    logged |= m.rfind("Cannot start HTTP request: Can't run BaseHTTPLoader[", 0) == 0 &&
              m.find("without a URL") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(HTTPRequestContainerTest, FinishedRequestIsForgottenOthersStay) {
  ScriptedServer slow({holding()});
  ScriptedServer fast({[](Peer& p) {
    p.readRequest();
    p.send(reply("200 OK", "text/plain", "ok"));
  }});
  TestContainer container(worker.loop(), journal);
  HTTPRequest::Ptr first = container.start(get(slow.base() + "/1"));
  HTTPRequest::Ptr second = container.start(get(fast.base() + "/2"));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(journal.waitOutcomes(1));
  EXPECT_EQ(journal.outcomes()[0].request, second.get());
  EXPECT_EQ(journal.outcomes()[0].kind, Report::Done);
  EXPECT_EQ(container.requestCount(), 1u);
  EXPECT_TRUE(second->isCancelled());  // closed once forgotten
  EXPECT_FALSE(first->isCancelled());

  // A report for a request the container no longer holds changes nothing.
  ScopedCapture log;
  LOG_INF("a report for a forgotten request follows");  // no repeat folding
  container.HTTPRequestContainer::onRequestDone(second);
  EXPECT_TRUE(log->contains("Unknown HTTP request completed"));
  EXPECT_EQ(container.requestCount(), 1u);
}

TEST_F(HTTPRequestContainerTest, CancelAllEndsEachRequestWithOneFailure) {
  ScriptedServer server({holding()});
  TestContainer container(worker.loop(), journal);
  container.cancelAll();  // nothing running: nothing happens
  std::vector<HTTPRequest::Ptr> started;
  for (int i = 0; i < 3; ++i) started.push_back(container.start(get(server.base() + "/" + std::to_string(i))));
  // Let the first one reach the server, so the requests wait for replies.
  while (server.requests().empty()) Peer::pause(5);

  container.cancelAll();
  ASSERT_TRUE(journal.waitOutcomes(3));
  EXPECT_FALSE(journal.waitOutcomes(4, 300));
  std::map<const HTTPRequest*, int> failures;
  for (auto& r : journal.outcomes()) {
    EXPECT_EQ(r.kind, Report::Failed);
    EXPECT_EQ(r.text, "Request cancelled");
    EXPECT_GE(r.code, 600);
    EXPECT_LE(r.code, 604);
    ++failures[r.request];
  }
  for (auto& r : started) EXPECT_EQ(failures[r.get()], 1);
  EXPECT_EQ(container.requestCount(), 0u);

  // The container starts requests again afterwards.
  ScriptedServer answering({[](Peer& p) {
    p.readRequest();
    p.send(reply("200 OK", "text/plain", "ok"));
  }});
  ASSERT_TRUE(container.start(get(answering.base() + "/again")));
  ASSERT_TRUE(journal.waitOutcomes(4));
  EXPECT_EQ(journal.outcomes().back().kind, Report::Done);
}

TEST_F(HTTPRequestContainerTest, DestroyedContainerHearsNothingMore) {
  ScriptedServer server({holding()});
  std::vector<HTTPRequest::Ptr> started;
  {
    TestContainer container(worker.loop(), journal);
    for (int i = 0; i < 2; ++i) started.push_back(container.start(get(server.base() + "/d")));
    while (server.requests().empty()) Peer::pause(5);
  }
  for (auto& r : started) EXPECT_TRUE(r->isCancelled());
  worker.sync([] {});
  EXPECT_FALSE(journal.waitOutcomes(1, 300));
}

TEST(HTTPRequestContainerSdkTest, RequestsRunOnTheSdkLoopAndAreRefusedAfterRelease) {
  qrv_test::runIsolated([] {
    ScriptedServer server({[](Peer& p) {
      p.readRequest();
      p.send(reply("200 OK", "text/plain", "ok"));
    }});
    ScopedCapture log;
    ASSERT_TRUE(InitAPI());
    Journal journal;
    {
      TestContainer container(SdkApp::instance()->getEventLoop(), journal);
      ASSERT_TRUE(container.start(get(server.base() + "/sdk")));
      ASSERT_TRUE(journal.waitOutcomes(1));
      EXPECT_EQ(journal.outcomes()[0].kind, Report::Done);
    }
    ASSERT_TRUE(Release());

    TestContainer late(SdkApp::instance()->getEventLoop(), journal);
    EXPECT_FALSE(late.start(get(server.base() + "/late")));
    EXPECT_TRUE(log->contains("Cannot start HTTP request: No event loop to run the HTTP request on"));
  });
}

}  // namespace
}  // namespace tb
