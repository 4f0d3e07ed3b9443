/*
 * Checks the record that decides whether direct channels may be used, and the byte counters that
 * go with it. A connection given the record goes on trial for its kind; how the trial ends, and
 * whether the connection went through a gateway, moves the scores of both kinds. No connection
 * here ever connects: errors, read completions and sends are handed to it directly, and the loop
 * runs only to let a short trial expire.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "qrv_test/LogCapture.h"
#include "common/EventLoop.h"
#include "common/IOError.h"
#include "common/Buffer.h"
#include "voip/mte/MediaClientConnection.h"
#include "voip/src/DPConnection.h"

namespace {

using gn::DPConnection;
using gn::DPTransportStat;
using namespace std::chrono_literals;

// Lets both scores be compared in one expectation; the defaulted operator compares the two fields.
struct Scores {
  int32_t kind1, kind2;
  bool operator==(const Scores&) const = default;
};

Scores scoresOf(const DPTransportStat& stat) { return {stat.score(1), stat.score(2)}; }

class DPTransport : public ::testing::Test {
 protected:
  // The record is reference-counted, so the fixture gives up its reference with release() instead
  // of deleting it.
  DPTransport() : stat(new DPTransportStat()) {}
  ~DPTransport() override { stat->release(); }
  // A connection that never connects: its trial and its error reports are
  // all that is used.
  std::shared_ptr<DPConnection> connection(bool viaGateway) {
    return std::make_shared<DPConnection>(stat->counters(), viaGateway, loop, nullptr);
  }
  // Calls the error handler directly, so a failure needs neither a socket nor a run of the loop.
  void fail(DPConnection& c) { c.onIOError(0, ASIO::Error("Connection reset by peer", 104)); }
  // Runs the loop until no connection is on trial any more (its short trial
  // ended); false when that takes more than 30 s.
  bool runUntilApproved() {
    // Runs in 10 ms slices so the trial slots are looked at often. The restart is needed because a
    // loop that ran out of work stays stopped.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (stat->onTrial(1) || stat->onTrial(2)) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop.m_ioService.restart();
      loop.m_ioService.run_for(10ms);
    }
    return true;
  }

  ASIO::EventLoop loop;
  DPTransportStat* stat;
};

TEST_F(DPTransport, AFreshRecordAllowsDirectChannelsOfEveryKind) {
  qrv_test::ScopedCapture log;
  EXPECT_TRUE(stat->isDirectoAllowed(1));
  EXPECT_TRUE(stat->isDirectoAllowed(2));
  // Kind 7 has no score; it is allowed, and the question is logged.
  EXPECT_TRUE(stat->isDirectoAllowed(7));
  bool logged = false;
  for (const std::string& m : log->messages())
    logged |= m.find("]:isDirectoAllowed(7) - unknown connection type") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(stat->counters()->sent(), 0u);
}

// What happens to the scores when a connection on trial ends in each way.
// The counting of a connection that never connects: its send queue takes the
// buffers, and a read completion reaches the counters before the base sees it
// is not connected.
TEST_F(DPTransport, ConnectionsCountEveryByteIntoTheSharedRecordWithout32BitWrap) {
  gn::MTE::TCPStats* counters = stat->counters();
  auto a = std::make_shared<gn::MTE::MediaClientConnection>(counters, loop, nullptr, "A");
  auto b = std::make_shared<gn::MTE::MediaClientConnection>(counters, loop, nullptr, "B");
  auto plain = std::make_shared<gn::MTE::MediaClientConnection>(nullptr, loop, nullptr, "C");
  uint8_t data[16] = {};
  struct Read {
    gn::MTE::MediaClientConnection* connection;
    boost::system::error_code ec;
    size_t bytes;
    uint64_t received;  // the record's count after it
  };
  // The count is shared and cumulative: 16 from A, 5 from B, then 3 that arrived together with an
  // error make 24. The last connection was given no counters, so its 9 bytes change nothing.
  const Read reads[] = {
      {a.get(), {}, 0, 0},
      {a.get(), {}, 16, 16},
      {b.get(), {}, 5, 21},
      {b.get(), boost::asio::error::eof, 0, 21},
      {a.get(), boost::asio::error::connection_reset, 3, 24},
      {plain.get(), {}, 9, 24},
  };
  for (const Read& r : reads) {
    r.connection->onRead(data, r.ec, r.bytes);
    EXPECT_EQ(counters->received(), r.received) << r.bytes;
  }
  // Bytes count when they are queued: 100 and 20 make 120, and the 7 of the connection without
  // counters stay out.
  a->sendBuffer(new Utils::Buffer(100));
  b->sendBuffer(new Utils::Buffer(20));
  plain->sendBuffer(new Utils::Buffer(7));
  EXPECT_EQ(counters->sent(), 120u);
  // 120 + 4999999880 is 5000000000, above the 32-bit limit of 4294967295, so a narrower counter
  // would show a wrapped value.
  counters->addSent(4999999880ull);
  EXPECT_EQ(counters->sent(), 5000000000ull);
  counters->addReceived(5000000000ull);
  EXPECT_EQ(counters->received(), 5000000024ull);
}

TEST_F(DPTransport, TrialsMoveTheScoresWithinTheirLimits) {
  struct Step {
    const char* label;
    bool viaGateway;
    uint32_t kind;
    enum { Error, Approved, Closed, ErrorAfterApproval } end;
    Scores after;
  };
  // The rows share one record, so each starts from the scores of the row before. A direct failure
  // takes 1 from both kinds. A gateway failure or a direct survivor adds 1 to kind 1 and 2 to kind
  // 2: {-1, 0} becomes {0, 2}.
  const Step steps[] = {
      {"a direct kind-2 failure", false, 2, Step::Error, {0, 0}},
      {"a second one", false, 2, Step::Error, {-1, -1}},
      {"a direct kind-1 failure", false, 1, Step::Error, {-2, -2}},
      {"a gateway failure raises", true, 1, Step::Error, {-1, 0}},
      {"a gateway connection that survives changes nothing", true, 2, Step::Approved, {-1, 0}},
      {"closed by its owner during the trial: nothing", false, 2, Step::Closed, {-1, 0}},
      {"a direct survivor raises", false, 2, Step::Approved, {0, 2}},
      {"an error after the trial: nothing", false, 1, Step::ErrorAfterApproval, {1, 4}},
      {"another kind is never on trial", false, 3, Step::Error, {1, 4}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    auto c = connection(step.viaGateway);
    // Where the test waits for approval the trial is short; elsewhere an hour keeps it from ending
    // by itself. It is set before the next call, which starts the trial.
    c->setTrialPeriod(step.end == Step::Approved || step.end == Step::ErrorAfterApproval ? 50ms : 1h);
    c->setTransportStat(stat, step.kind);
    if (step.kind == 1 || step.kind == 2) {
      EXPECT_EQ(stat->onTrial(step.kind), c.get());
    }
    switch (step.end) {
      case Step::Error:
        fail(*c);
        break;
      case Step::Approved:
        EXPECT_TRUE(runUntilApproved());
        break;
      case Step::Closed:
        c->close();
        break;
      case Step::ErrorAfterApproval:
        EXPECT_TRUE(runUntilApproved());
        fail(*c);
        break;
    }
    // However the trial ended, both slots must be free again.
    EXPECT_EQ(stat->onTrial(1), nullptr);
    EXPECT_EQ(stat->onTrial(2), nullptr);
    EXPECT_EQ(scoresOf(*stat).kind1, step.after.kind1);
    EXPECT_EQ(scoresOf(*stat).kind2, step.after.kind2);
  }
  EXPECT_TRUE(stat->isDirectoAllowed(1));
}

TEST_F(DPTransport, ScoresStayWithinLimitsAndAResetForgives) {
  // Twenty failures would go far below -5 without the lower limit. All are of kind 2, yet both
  // kinds end up refused.
  for (int i = 0; i < 20; ++i) {
    auto c = connection(false);
    c->setTransportStat(stat, 2);
    fail(*c);
  }
  EXPECT_EQ(scoresOf(*stat), (Scores{-5, -5}));
  EXPECT_FALSE(stat->isDirectoAllowed(1));
  EXPECT_FALSE(stat->isDirectoAllowed(2));
  // Brings negative scores up to 0, but leaves positive ones as they are, as the end of the test
  // shows.
  stat->reset();
  EXPECT_EQ(scoresOf(*stat), (Scores{0, 0}));
  EXPECT_TRUE(stat->isDirectoAllowed(2));
  for (int i = 0; i < 20; ++i) stat->increase();
  EXPECT_EQ(scoresOf(*stat), (Scores{5, 5}));
  stat->reset();
  EXPECT_EQ(scoresOf(*stat), (Scores{5, 5})) << "positive scores stay";
}

}  // namespace
