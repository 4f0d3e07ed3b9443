// The result builder against the scripted loopback peer: what reaches the
// result handler for each kind of outcome, progress, and dropping.
#include "webservices/ResultBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "RequestTestSupport.h"
#include "ScriptedServer.h"
#include "webservices/ServiceMethods.h"

namespace tb::web {
namespace {

using qrv_test::Peer;
using qrv_test::reply;
using qrv_test::ScriptedServer;

// Entities delivered to result handlers, with waiting.
class Outcomes {
 public:
  // Both callbacks capture this, so the Outcomes object must outlive every request started with
  // them. They append under the lock because the test's thread reads the same vectors. Only a
  // result wakes wait(); progress is recorded silently.
  Handlers handlers() {
    Handlers h;
    h.onResult = [this](const std::shared_ptr<string_entity>& e) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_entities.push_back(*e);
      m_cond.notify_all();
    };
    h.onProgress = [this](uint64_t done, uint64_t total, const HTTPRequest::Ptr&) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_progress.emplace_back(done, total);
    };
    return h;
  }
  // Succeeds once at least count results are in and gives false after 20 seconds. Surplus results
  // do not make it fail, so a test that wants exactly count checks the size itself.
  bool wait(size_t count) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_cond.wait_for(lock, std::chrono::seconds(20), [&] { return m_entities.size() >= count; });
  }
  // Returns a copy made under the lock, so a caller can walk it while handlers still append.
  std::vector<string_entity> entities() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entities;
  }
  std::vector<std::pair<uint64_t, uint64_t>> progress() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_progress;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  std::vector<string_entity> m_entities;
  std::vector<std::pair<uint64_t, uint64_t>> m_progress;
};

HTTPRequest::Params get(const std::string& url) {
  HTTPRequest::Params p;
  p.url = url;
  return p;
}

class ResultBuilderTest : public ::testing::Test {
 protected:
  qrv_test::Worker worker;
  Outcomes outcomes;
};

TEST_F(ResultBuilderTest, EachOutcomeBecomesOneEnvelope) {
  struct Case {
    const char* label;
    ScriptedServer::Script script;
    int32_t status;  // 0: any failure code of 600 and more
    int32_t result;
    std::string text;
  };
  // Makes a script that reads the request before it answers. The bytes are captured by value
  // because the script runs after this call has returned.
  auto answer = [](std::string bytes) {
    return [bytes](Peer& p) {
      p.readRequest();
      p.send(bytes);
    };
  };
  // Status and result are checked separately because neither follows from the other: the image
  // reply keeps status 200 but counts as Refused with empty text. In the last row the peer returns
  // without sending, and status 0 selects the check for 600 and more.
  const Case cases[] = {
      {"JSON reply", answer(reply("200 OK", "application/json", R"({"a":1})")), 200, string_entity::Succeeded,
       R"({"a":1})"},
      {"reply that is no text", answer(reply("200 OK", "image/png", "\x89PNG")), 200, string_entity::Refused, ""},
      {"refused, body dropped", answer(reply("401 Unauthorized", "application/json", R"({"error":"e"})")), 401,
       string_entity::Refused, ""},
      {"no reply at all", [](Peer& p) { p.readRequest(); }, 0, string_entity::NoReply, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh collector for each case keeps wait(1) from being met by an earlier case's entity. It
    // is declared before the builder, so it is destroyed after it.
    Outcomes got;
    ScriptedServer server({c.script});
    ResultBuilderGeneric<Handlers> builder(worker.loop());
    ASSERT_TRUE(builder.startRequest(get(server.base() + "/x"), got.handlers()));
    ASSERT_TRUE(got.wait(1));
    auto e = got.entities();
    ASSERT_EQ(e.size(), 1u);
    if (c.status)
      EXPECT_EQ(e[0].status, c.status);
    else
      EXPECT_GE(e[0].status, 600);
    EXPECT_EQ(e[0].result, c.result);
    EXPECT_EQ(e[0].text, c.text);
    // Read straight after the handler ran, with no sync on the worker, so the builder must have
    // let go of the request before it calls the handler.
    EXPECT_EQ(builder.pendingCount(), 0u);
    EXPECT_EQ(builder.requestCount(), 0u);
  }
}

TEST_F(ResultBuilderTest, NoReplyIsLostHoweverFastItComes) {
  // The peer answers at once; every request must still find its handler set.
  ScriptedServer server({[](Peer& p) {
    p.readRequest();
    p.send(reply("200 OK", "application/json", "{}"));
  }});
  ResultBuilderGeneric<Handlers> builder(worker.loop());
  constexpr size_t kCount = 20;
  for (size_t i = 0; i < kCount; ++i) ASSERT_TRUE(builder.startRequest(get(server.base() + "/fast"), outcomes.handlers()));
  ASSERT_TRUE(outcomes.wait(kCount));
  for (auto& e : outcomes.entities()) EXPECT_EQ(e.status, 200);
}

TEST_F(ResultBuilderTest, ProgressThenOneResult) {
  const std::string body(100000, 'z');
  ScriptedServer server({[&](Peer& p) {
    p.readRequest();
    std::string r = reply("200 OK", "text/plain", body);
    // The cut falls inside the body, since the headers are far shorter than its 100000 bytes.
    // Waiting until the first half is taken keeps both halves from merging into one read, which
    // could leave a single progress report.
    p.send(r.substr(0, r.size() / 2));
    EXPECT_TRUE(p.waitTaken());  // the second half comes in later reads
    p.send(r.substr(r.size() / 2));
  }});
  ResultBuilderGeneric<Handlers> builder(worker.loop());
  HTTPRequest::Params params = get(server.base() + "/big");
  params.downloadProgress = true;
  ASSERT_TRUE(builder.startRequest(params, outcomes.handlers()));
  ASSERT_TRUE(outcomes.wait(1));
  auto progress = outcomes.progress();
  ASSERT_GE(progress.size(), 2u);
  // Progress counts body bytes only: the last report says 100000, without the header bytes.
  EXPECT_EQ(progress.back().first, body.size());
  EXPECT_EQ(outcomes.entities().size(), 1u);
}

TEST_F(ResultBuilderTest, RefusedStartsAndDroppedRequestsCallNoHandler) {
  ResultBuilderGeneric<Handlers> builder(worker.loop());
  EXPECT_FALSE(builder.registerRequest(HTTPRequest::Ptr(), outcomes.handlers()));
  EXPECT_FALSE(builder.startRequest(get(""), outcomes.handlers()));
  EXPECT_EQ(builder.pendingCount(), 0u);

  // Destroying a builder with two requests in flight drops both.
  ScriptedServer holding({[](Peer& p) {
    p.readRequest();
    p.waitClosed();
  }});
  {
    ResultBuilderGeneric<Handlers> doomed(worker.loop());
    ASSERT_TRUE(doomed.startRequest(get(holding.base() + "/a"), outcomes.handlers()));
    ASSERT_TRUE(doomed.startRequest(get(holding.base() + "/b"), outcomes.handlers()));
    EXPECT_EQ(doomed.pendingCount(), 2u);
  }
  // Lets work already queued on the worker run first, so a late callback would show up in the
  // check below.
  worker.sync([] {});
  EXPECT_TRUE(outcomes.entities().empty());
}

TEST(StrategyFactoryTest, ApiKindChoosesTheAdapter) {
  qrv_test::Worker worker;
  // The first settings field picks the adapter: 1 gives major version 4 and 0 gives 3, while 2 and
  // -1 give a null result. A new strategy starts with an untouched cache and a time correction of
  // 0.
  auto v4 = QRV::createStrategy({1, "http://x/", "id", "secret"}, worker.loop());
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->getVersion().major, 4);
  EXPECT_EQ(v4->getVersion().minor, 0);
  EXPECT_FALSE(v4->getCache().updated());
  EXPECT_EQ(v4->getTimeCorrection().load(), 0);
  auto v3 = QRV::createStrategy({0, "http://x/", "id", "secret"}, worker.loop());
  ASSERT_TRUE(v3);
  EXPECT_EQ(v3->getVersion().major, 3);
  EXPECT_FALSE(QRV::createStrategy({2, "http://x/", "id", "secret"}, worker.loop()));
  EXPECT_FALSE(QRV::createStrategy({-1, "http://x/", "id", "secret"}, worker.loop()));
}

}  // namespace
}  // namespace tb::web
