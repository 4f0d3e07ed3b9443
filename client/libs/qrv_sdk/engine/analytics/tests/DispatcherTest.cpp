// The dispatcher's delivery: passes of at most ten events per period, events
// sent at once, targets, context, and close.
#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>
#include <set>

#include "AnalyticsTestSupport.h"

namespace tb::Analytics {
namespace {

using Testing::waitForCollected;

// A type of its own gives these tests their own suite, with one local service started for all of
// them.
class DispatcherTest : public CollectorTest {};

// At ten events a pass, 25 posts take three passes of 10, 10 and 5.
TEST_F(DispatcherTest, QueuedEventsDrainByTenPerPeriod) {
  // Read before init arms the timer, so the earliest arrival times worked out from it cannot be
  // too late.
  const double opened = steadySeconds();
  ASSERT_TRUE(open({{Dispatcher::Qrv, {"", "", ""}}}, std::chrono::milliseconds(200)));
  for (int i = 0; i < 25; ++i) dispatcher->post(Dispatcher::Qrv, ev({{"label", std::to_string(i)}}), counting());
  auto got = waitForCollected(*service, 25);
  ASSERT_EQ(got.size(), 25u);
  // Pass k (from 1) starts k periods after the timer was armed at init.
  for (const auto& r : got) {
    // The body looks like {"label": "17"}; cutting off the fixed start leaves the number in front,
    // and stoi stops at the closing quote.
    const int i = std::stoi(r.body.substr(std::string(R"({"label": ")").size()));
    // Event 17 belongs to pass 17 / 10 + 1 = 2, so it may not arrive before 0.4 seconds, less 10
    // ms of tolerance.
    EXPECT_GE(r.arrival, opened + 0.2 * (i / 10 + 1) - 0.01) << i;
  }
  std::vector<std::string> passes;
  for (const auto& m : log->messages())
    if (m.rfind("[analytics][dispatch] processed events", 0) == 0) passes.push_back(m);
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[0], "[analytics][dispatch] processed events = 10 (remain = 15)");
  EXPECT_EQ(passes[1], "[analytics][dispatch] processed events = 10 (remain = 5)");
  EXPECT_EQ(passes[2], "[analytics][dispatch] processed events = 5 (remain = 0)");
  // Armed once by init and once after each pass that left events; the posts
  // made while it was armed did not restart it.
  EXPECT_EQ(logged("[analytics][dispatch] timer will start in 200ms"), 3u);
  EXPECT_EQ(logged("[analytics][dispatch] all = 0"), 3u);
  EXPECT_EQ(dispatcher->queued(), 0u);
}

TEST_F(DispatcherTest, AfterAnEmptyPassTheFirstPostArmsTheTimerAgain) {
  ASSERT_TRUE(open({{Dispatcher::Qrv, {"", "", ""}}}, std::chrono::milliseconds(100)));
  // Waits up to 5 seconds for the pass that init's timer brings. Nothing has been posted, so that
  // pass finds the queue empty and leaves the timer idle.
  for (int i = 0; i < 500 && !log->contains("[analytics][dispatch] processed events = 0 (remain = 0)"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(log->contains("[analytics][dispatch] processed events = 0 (remain = 0)"));
  dispatcher->post(Dispatcher::Qrv, ev({{"action", "late"}}), {});
  dispatcher->post(Dispatcher::Qrv, ev({{"action", "later"}}), {});
  // Armed once by init and once by the first post; the second post finds it armed and joins the
  // same pass.
  EXPECT_EQ(logged("[analytics][dispatch] timer will start in 100ms"), 2u);
  EXPECT_EQ(waitForCollected(*service, 2).size(), 2u);
  EXPECT_TRUE(log->contains("[analytics][dispatch] processed events = 2 (remain = 0)"));
}

TEST_F(DispatcherTest, TargetsNameOneBackEndOrAll) {
  ASSERT_TRUE(open({{Dispatcher::Qrv, {"", "", ""}},
                    {Dispatcher::Dravel, {"/dravel", "", ""}},
                    {Dispatcher::Ga, {"/ga", "T", ""}}}));
  dispatcher->send(Dispatcher::AllProviders, ev({{"category", "c"}, {"action", "a"}}), counting());
  auto got = waitForCollected(*service, 3);
  std::multiset<std::string> paths;
  for (const auto& r : got) paths.insert(r.path);
  // The requests may arrive in any order, and a multiset would still show a duplicate.
  EXPECT_EQ(paths, (std::multiset<std::string>{"/dravel", "/ga/collect", "/gelf"}));
  // The collector can list a request before its reply has come back to the client, so the
  // completions are awaited separately, for up to 10 seconds.
  for (int i = 0; i < 1000 && completions < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(completions, 3);

  Testing::clearCollected(*service);
  dispatcher->send(Dispatcher::Dravel, ev({{"action", "only"}}), {});
  got = waitForCollected(*service, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/dravel");
  EXPECT_EQ(dispatcher->keyName(Dispatcher::Ga, Category), "ec");
  // AllProviders is a target and not a registered kind, so the lookup finds no provider and gives
  // an empty name.
  EXPECT_EQ(dispatcher->keyName(Dispatcher::AllProviders, Category), "");
}

TEST_F(DispatcherTest, ATargetWithoutItsBackEndIsTakenAndDropped) {
  ASSERT_TRUE(open({{Dispatcher::Qrv, {"", "", ""}}}, std::chrono::milliseconds(200)));
  dispatcher->post(Dispatcher::Dravel, ev({{"action", "nowhere"}}), counting());
  // Shares a pass with the post above: when its request arrives, both entries have already been
  // taken off the queue.
  dispatcher->post(Dispatcher::Qrv, ev({{"action", "marker"}}), {});
  auto got = waitForCollected(*service, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, R"({"action": "marker"})");
  // The count of 2 covers the entry that no provider received, whose handler stays uncalled.
  EXPECT_TRUE(log->contains("[analytics][dispatch] processed events = 2 (remain = 0)"));
  EXPECT_EQ(dispatcher->keyName(Dispatcher::Dravel, Category), "");
  EXPECT_EQ(completions, 0);
}

TEST_F(DispatcherTest, FailedInitKeepsEarlierBackEndsAndDropsPosts) {
  // Qrv is registered first; Ga then refuses its empty account, and init returns before it creates
  // the timer.
  EXPECT_FALSE(open({{Dispatcher::Qrv, {"", "", ""}}, {Dispatcher::Ga, {"/ga", "", ""}}}));
  EXPECT_TRUE(dispatcher->provider(Dispatcher::Qrv));
  EXPECT_FALSE(dispatcher->provider(Dispatcher::Ga));
  // 60 seconds is the period open() uses when none is given.
  EXPECT_EQ(logged("[analytics][dispatch] timer will start in 60s"), 0u);
  dispatcher->post(Dispatcher::Qrv, ev({{"action", "lost"}}), counting());
  EXPECT_EQ(logged("[analytics][dispatch] no timer: event dropped"), 1u);
  EXPECT_EQ(dispatcher->queued(), 0u);
  // Sending needs no timer.
  dispatcher->send(Dispatcher::Qrv, ev({{"action", "sent"}}), {});
  auto got = waitForCollected(*service, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, R"({"action": "sent"})");
}

TEST_F(DispatcherTest, DestroyingAnOpenDispatcherClosesItAndDropsTheQueue) {
  // With a period of 60 seconds no pass runs during the test, so the posts below are still queued
  // when the dispatcher goes.
  ASSERT_TRUE(open({{Dispatcher::Qrv, {"", "", ""}}}));
  for (int i = 0; i < 3; ++i) dispatcher->post(Dispatcher::Qrv, ev({{"action", "queued"}}), counting());
  EXPECT_EQ(dispatcher->queued(), 3u);
  dispatcher.reset();
  EXPECT_EQ(logged("[analytics][dispatch] cancel all requests and close"), 1u);
  ASSERT_TRUE(open({{Dispatcher::Qrv, {"", "", ""}}}));
  // Only this event may arrive; one flushed by the destroyed dispatcher would be collected beside
  // it.
  dispatcher->send(Dispatcher::Qrv, ev({{"action", "marker"}}), {});
  auto got = waitForCollected(*service, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, R"({"action": "marker"})");
  EXPECT_EQ(completions, 0);
}

TEST_F(DispatcherTest, CloseCancelsRequestsInFlightAndSurvivesAFailedTimerCancel) {
  ASSERT_TRUE(open({{Dispatcher::Qrv, {"", "", ""}}}));
  // The reply is held back for 20 seconds, longer than the two waits below can take together (5
  // and 10 seconds), so a result seen by then comes from the cancel.
  ASSERT_TRUE(service
                  ->admin(Testing::collectorPort(*service), "POST", "/_admin/faults",
                          R"({"path": "/gelf", "fault": "delay", "delay_ms": 20000})")
                  .ok());
  // -1 stands for a handler not called yet. It is atomic because the handler may run on the
  // worker's thread.
  std::atomic<int> result{-1};
  Handlers handlers;
  handlers.onResult = [&](const std::shared_ptr<tb::web::string_entity>& reply) { result = reply->result; };
  dispatcher->send(Dispatcher::Qrv, ev({{"action", "held"}}), handlers);
  // close() is meant to meet a running request, so the test waits until the provider counts one.
  for (int i = 0; i < 1000 && dispatcher->provider(Dispatcher::Qrv)->requestCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The hook throws where the timer would be cancelled; close() has to log that and still go on to
  // cancel the provider's requests.
  dispatcher->setTimerCancelHook([] {
    throw boost::system::system_error(make_error_code(boost::system::errc::bad_file_descriptor), "cancel");
  });
  EXPECT_NO_THROW(dispatcher->close());
  bool flt = false;
  // The first "cancel" is the dispatcher's own text and the second the message given to the
  // exception, whose what() begins with it.
  for (const auto& e : log->entries())
    flt |= e.level == Log::FLT && e.message.rfind("[analytics][dispatch] cancel: cancel", 0) == 0;
  EXPECT_TRUE(flt);
  for (int i = 0; i < 1000 && result == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(result, tb::web::string_entity::NoReply);
  // Closed: the destructor does not close again.
  dispatcher.reset();
  EXPECT_EQ(logged("[analytics][dispatch] cancel all requests and close"), 1u);
}

}  // namespace
}  // namespace tb::Analytics
