// The SIP engine on its own thread with recording channels: one channel per
// session, the completion statuses of the engine, the notices it hands on,
// and a stop that waits for every channel's close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "fakes/ChannelFakes.h"
#include "voip/src/SIPEngine.h"
#include "qrv_test/Eventually.h"

namespace {

using gn::Notice;
using gn::SIPEngine;
using gn::fakes::RecordingSession;
using gn::fakes::RecordingVoIPChannel;

// Gives the condition ten seconds, polling in steps of one millisecond. The engine works on its
// own thread, so a report may arrive well after notify returns.
bool waitFor(const std::function<bool()>& condition) {
  return qrv_test::eventually(condition, std::chrono::seconds(10), std::chrono::milliseconds(1));
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Each test gets its own engine, whose factory hands out recording channels. Tests talk to it
// through notify, then either wait for a session's reports or look at engine state from a handler
// run by onEngine.
class SIPEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SIPEngine::setChannelFactory([this](const Notice& notice) {
      auto channel = std::make_shared<RecordingVoIPChannel>(notice);
      // The factory reads the engine member when it runs, not when it is installed, so it can be
      // set before the engine exists. The weak pointer keeps the channel's stored callback from
      // owning the engine.
      std::weak_ptr<SIPEngine> weakEngine = engine;
      gn::VoIPSession* session = notice.session().get();
      RecordingVoIPChannel* raw = channel.get();
      // The connection's close completes a few handlers later.
      channel->onClose = [weakEngine, session, raw] {
        auto e = weakEngine.lock();
        // Two nested posts put the close report two handlers behind the close itself. A stop that
        // ended the loop right after closing the channels would lose it. The handlers hold a
        // strong reference, so the engine lives until they have run.
        e->post([e, session, raw] { e->post([e, session, raw] { e->onWSChannelClosed(session, raw); }); });
      };
      // This reference keeps the channel alive after the engine lets go of it, which keeps raw
      // valid in the late close handlers and lets a test read closes after the stop.
      channels.push_back(channel);
      return channel;
    });
    engine = std::make_shared<SIPEngine>();
    engine->start();
    engine->waitStarted();
  }
  void TearDown() override {
    // One test has already stopped the engine by now, so a second stop must be harmless. The
    // factory is cleared afterwards because it captures this fixture.
    engine->stop(true);
    SIPEngine::setChannelFactory(nullptr);
  }

  // Runs fn on the engine's thread and waits for it.
  void onEngine(std::function<void()> fn) {
    // The handler uses fn and done by reference, which holds because this call blocks until the
    // handler has finished. Calling it from the engine's own thread would wait forever.
    std::promise<void> done;
    engine->post([&] {
      // A failing ASSERT inside fn returns from fn alone, so the promise is still set and the
      // waiting test goes on.
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  Notice startNotice(const std::shared_ptr<RecordingSession>& session) {
    Notice start(Notice::StartCall, session);
    start.set("secure_media", "0");
    return start;
  }

  std::shared_ptr<SIPEngine> engine;
  std::vector<std::shared_ptr<RecordingVoIPChannel>> channels;  // the engine's thread
};

TEST_F(SIPEngineTest, OneCallPerSession) {
  auto session = std::make_shared<RecordingSession>();
  qrv_test::ScopedCapture log;
  EXPECT_TRUE(engine->notify(startNotice(session)));
  engine->notify(startNotice(session));
  // The second start's report is the last one expected, so once it is there the whole list can be
  // compared. The refusal has status 2 and brings no callInfo with it.
  ASSERT_TRUE(waitFor([&] { return has(session->peek(), "callStarted 2"); }));
  EXPECT_EQ(session->take(), (std::vector<std::string>{"callStarted 1", "callInfo {call_state=1, session_id=0}",
                                                       "callStarted 2"}));
  EXPECT_TRUE(log->contains("Call wasn't approved: one more audio call already exists"));
  // The channel list is filled on the engine's thread, so it is read there too. A size of 1 shows
  // that the refused start never reached the factory.
  onEngine([&] {
    EXPECT_EQ(engine->channelCount(), 1u);
    EXPECT_EQ(channels.size(), 1u);
  });
}

TEST_F(SIPEngineTest, NoticesWithoutACall) {
  auto session = std::make_shared<RecordingSession>();
  Notice hold(Notice::Hold, session);
  hold.set("enable", "1");
  engine->notify(hold);
  Notice dtmf(Notice::DTMF, session);
  dtmf.set("dtmf", "12");
  engine->notify(dtmf);
  Notice report(Notice::Report, session);
  report.set("report", "x");
  engine->notify(report);
  engine->notify(Notice(Notice::EndCall, session));
  // Four notices give three reports: hold, DTMF and end of call complete with status 3, while
  // Report stays silent. EndCall is sent last, so its report marks the end of the list.
  ASSERT_TRUE(waitFor([&] { return session->peek().size() == 3; }));
  EXPECT_EQ(session->take(), (std::vector<std::string>{"callHeld 3 0", "dtmfSent 3", "callHungUp 3"}));
}

TEST_F(SIPEngineTest, UnknownKindsAreLoggedAndFailuresComplete) {
  auto session = std::make_shared<RecordingSession>();
  qrv_test::ScopedCapture log;
  // Of these kinds 9 and 14 must be logged as unknown, while 3 and 13 must pass without that line.
  // The start sent after them acts as a fence: when its report arrives, the earlier notices have
  // been handled.
  for (int32_t kind : {3, 9, 10, 13, 14}) engine->notify(Notice(kind, session));
  // A start without "secure_media" fails while the channel is made: status 5.
  engine->notify(Notice(Notice::StartCall, session));
  ASSERT_TRUE(waitFor([&] { return !session->peek().empty(); }));
  EXPECT_EQ(session->take(), std::vector<std::string>{"callStarted 5"});
  EXPECT_TRUE(log->contains("SIPEngine::doNotify() - unknow notice 9"));
  EXPECT_TRUE(log->contains("SIPEngine::doNotify() - unknow notice 14"));
  EXPECT_FALSE(log->contains("SIPEngine::doNotify() - unknow notice 3"));
  EXPECT_FALSE(log->contains("SIPEngine::doNotify() - unknow notice 13"));
}

TEST_F(SIPEngineTest, RetainedStartRefreshesBeforeItsSetMedia) {
  auto session = std::make_shared<RecordingSession>();
  engine->notify(startNotice(session));
  onEngine([&] {
    ASSERT_EQ(channels.size(), 1u);
    channels[0]->setConnected(true);
    EXPECT_EQ(channels[0]->take(), std::vector<std::string>{"offer"});
  });
  // The set-media arrives while the offer is still unanswered, so it waits in the channel's queue.
  // The answer first lets REFRESH out, and the response to that empties the queue.
  Notice setMedia(Notice::SetMedia, session);
  setMedia.set("retained_start", "1");
  engine->notify(setMedia);
  onEngine([&] {
    EXPECT_EQ(channels[0]->queueSize(), 3u);
    channels[0]->onAnswerText("c=IN IP4 192.0.2.1\nm=audio 4000 RTP/AVP 22\n");
    EXPECT_EQ(channels[0]->take(), std::vector<std::string>{"msg REFRESH 0"});
    channels[0]->onRTText("RESPONSE 0 0");
    // The set-media restarts the retained line: started, established, and
    // skipped (nothing changed against the answer).
    EXPECT_EQ(channels[0]->queueSize(), 0u);
  });
  const auto reports = session->take();
  EXPECT_TRUE(has(reports, "callInfo {call_state=4, session_id=0}"));
  // One "callStarted 1" belongs to the original start, the other to the start retained in the
  // set-media.
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "callStarted 1"), 2);
}

TEST_F(SIPEngineTest, EndCallCompletesAtOnceAndStopWaitsForEveryClose) {
  auto first = std::make_shared<RecordingSession>();
  auto second = std::make_shared<RecordingSession>();
  auto third = std::make_shared<RecordingSession>();
  for (const auto& s : {first, second, third}) engine->notify(startNotice(s));
  engine->notify(Notice(Notice::EndCall, third));
  // State 7 follows the channel's delayed close, whereas "callHungUp 1" stands before state 6, so
  // the completion does not wait for the close.
  ASSERT_TRUE(waitFor([&] { return has(third->peek(), "callInfo {call_state=7, session_id=0}"); }));
  EXPECT_EQ(third->take(),
            (std::vector<std::string>{"callStarted 1", "callInfo {call_state=1, session_id=0}", "callHungUp 1",
                                      "callInfo {call_state=6, session_id=0}", "callInfo {call_state=7, session_id=0}"}));
  onEngine([&] { EXPECT_EQ(engine->channelCount(), 2u); });

  engine->stop(true);
  // Both remaining channels were closed and reported their close before the
  // engine's thread ended.
  EXPECT_TRUE(has(first->take(), "callInfo {call_state=7, session_id=0}"));
  EXPECT_TRUE(has(second->take(), "callInfo {call_state=7, session_id=0}"));
  // The stop has ended the engine's thread, so the list can be read directly here. A count of 1
  // for the third channel shows that the stop did not close it again.
  for (const auto& channel : channels) EXPECT_EQ(channel->closes, 1);
  EXPECT_EQ(engine->channelCount(), 0u);
}

}  // namespace
