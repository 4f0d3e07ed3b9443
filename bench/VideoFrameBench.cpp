// One render frame acquired and released through the public video feature
// (a visit of the session's video slot, the video engine proxy and the
// meeting client, down to the call's video facade) beside the same pair
// called on the video facade itself, in the same run and against the same
// call. The call's video channel is a stand-in that lends one prepared
// picture, so both sides measure the way down and back, not the picture.
// The ratio is the feature's time over the facade's: at most 1.2 is the
// goal.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "BenchRatios.h"
#include "MediaFakes.h"
#include "VoIPFakes.h"
#include "common/Processor.h"
#include "meetingclient/DelegatesProvider.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/PostAndWait.h"
#include "meetingclient/src/VoIPClientProxy.h"
#include "meetingclient/src/proxies/MeetingFeatures.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/videoengine/VideoEngine.h"

namespace {

// Hands out the same frame on every call and counts the loans: up on each acquire, down on each
// release of a non-null frame. Balanced pairs bring lent back to 0, which main checks after the
// run.
class LendingChannel : public gn::fakes::FakeVideoChannel {
 public:
  LendingChannel() {
    frame->width = 640;
    frame->height = 360;
    frame->pixelFormat = gn::ViE::PixelFormat::I420;
  }
  std::shared_ptr<gn::ViE::Frame> renderFrame(uint32_t) override {
    // Relaxed order is enough, as the counter guards no other data.
    lent.fetch_add(1, std::memory_order_relaxed);
    return frame;
  }
  int32_t releaseRenderFrame(const std::shared_ptr<gn::ViE::Frame>& f) override {
    if (f) lent.fetch_sub(1, std::memory_order_relaxed);
    return 0;
  }
  std::shared_ptr<gn::ViE::Frame> frame = std::make_shared<gn::ViE::Frame>();
  std::atomic<int> lent{0};
};

// Keeps a typed handle to the channel it made last, so that Call can wait for the channel to
// appear and main can read its loan count.
class LendingEngine : public gn::ViE::Engine {
 public:
  bool isStarted() const override { return true; }
  std::shared_ptr<gn::MediaEngine> createChannel() override {
    auto c = std::make_shared<LendingChannel>();
    channel = c;
    return c;
  }
  std::shared_ptr<LendingChannel> channel;
};

struct Worker : ASIO::Processor {
  Worker() : ASIO::Processor("SDKIO") {}
};

// A session with a connected call on fake engines and a lending channel.
struct Call {
  Call() {
    // The factory stores the engine through this, so a Call must stay where it was built. It is
    // set before the service starts, so that an engine created from then on is the lending one.
    gn::ViE::Engine::setFactory([this](const std::vector<std::string>&) {
      engine = std::make_shared<LendingEngine>();
      return engine;
    });
    worker.start();
    worker.waitStarted();
    // The service is started on the worker's thread, which must already be running to take the
    // posted task.
    tb::postAndWait<void>(&worker.m_ioService, [this] { gn::VoIPService::instance().start(worker, nullptr); }, 30);
    session = std::make_shared<tb::MeetingClientSession>();
    session->setIOService(&worker.m_ioService);
    session->setDelegates(&delegates);
    session->initClient();
    tb::MeetingSessionParameters p;
    p.phoneNumber = "5550100";
    p.meetingId = "777";
    p.wsURL = "wss://sbc.test";
    p.email = "ann@example.test";
    p.callingName = "Ann";
    p.wsToken = "TOKEN-1";
    p.userPhoneNumber = "5550199";
    p.sessionId = 11;
    p.sessionKey = 12;
    session->startMeetingSession(p);
    auto client = session->client();
    // The call state is reported on the worker's thread as well, the one the session was given as
    // its IO service.
    tb::postAndWait<void>(
        &worker.m_ioService,
        [client] {
          gn::NoticeAttributes a;
          a.setValue("call_state", 4);
          a.setValue("session_id", 7u);
          client->getVoIPClient()->session()->notifyCallInfo(a);
        },
        30);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 5 ms for up to 30 s until the channel exists. Running out of time raises no
    // error here; ready() then gives false.
    while (!(engine && engine->channel) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    proxy = std::make_unique<tb::meeting::MeetingSessionProxy>(nullptr, session);
    facade = client->getVoIPClient()->getVideoEngine();
  }
  // Users go before what they use: the proxy, then the session it was built on, then the service.
  // The service's stop is posted to the worker, so the worker is stopped only after it.
  ~Call() {
    proxy.reset();
    session.reset();
    tb::postAndWait<void>(&worker.m_ioService, [] { gn::VoIPService::instance().stop(); }, 30);
    worker.stop(true);
    gn::VoIPService::destroyInstance();
  }
  bool ready() const { return engine && engine->channel && facade; }

  gn::fakes::EngineFactories engines;
  gn::fakes::NoticeRecorder sip;
  std::shared_ptr<LendingEngine> engine;
  Worker worker;
  tb::DelegatesProvider delegates;
  std::shared_ptr<tb::MeetingClientSession> session;
  std::unique_ptr<tb::meeting::MeetingSessionProxy> proxy;
  // A plain pointer obtained from the session's VoIP client; Call does not own it.
  gn::VideoEngine* facade = nullptr;
};

// Benchmark functions receive only their State, so the call reaches them through this pointer.
// main sets it once the call is ready and clears it before the call is destroyed.
Call* g_call = nullptr;

void BM_FeatureAcquireRelease(benchmark::State& state) {
  // Looked up once outside the loop, so that only the acquire and release pair is timed.
  auto* video = g_call->proxy->videoFeature();
  for (auto _ : state) {
    auto frame = video->acquireRenderFrame(0);
    benchmark::DoNotOptimize(frame.get());
    video->releaseRenderFrame(frame);
  }
}

void BM_FacadeAcquireRelease(benchmark::State& state) {
  // The same pair without the feature's layers; the loop must stay the same as the one above for
  // the ratio to mean anything.
  gn::VideoEngine* facade = g_call->facade;
  for (auto _ : state) {
    auto frame = facade->getRenderFrame(0);
    benchmark::DoNotOptimize(frame.get());
    facade->releaseRenderFrame(frame);
  }
}

}  // namespace

// This only registers the benchmarks; they run from main, after g_call is set.
BENCHMARK(BM_FeatureAcquireRelease)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FacadeAcquireRelease)->Repetitions(5)->ReportAggregatesOnly(true);

// Exits with 2 if the call never got its channel or if frames are still lent at the end, otherwise
// with 0. The ratio is only printed: missing its goal does not change the status.
int main(int argc, char** argv) {
  int status = 0;
  {
    Call call;
    if (!call.ready()) {
      std::fprintf(stderr, "the call has no video channel\n");
      return 2;
    }
    g_call = &call;
    qrv_bench::MedianReporter reporter;
    qrv_bench::run(reporter, argc, argv);
    const double feature = reporter.median("BM_FeatureAcquireRelease");
    const double facade = reporter.median("BM_FacadeAcquireRelease");
    // A median that is not above zero gives no ratio, which also avoids dividing by zero. With 120
    // ns for the feature and 100 ns for the facade the line shows 1.20.
    if (feature > 0 && facade > 0)
      std::printf("\nAcquire and release of one frame: feature %.1f ns, facade %.1f ns, ratio %.2f (goal 1.2)\n",
                  feature, facade, feature / facade);
    // A count above 0 means that some acquired frame did not get its release down to the channel,
    // so the timed pairs were not complete.
    if (call.engine->channel->lent.load() != 0) {
      std::fprintf(stderr, "frames still lent: %d\n", call.engine->channel->lent.load());
      status = 2;
    }
    g_call = nullptr;
  }
  return status;
}
