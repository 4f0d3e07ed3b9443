// Camera pictures through a send stream on one call, RTP to a second call in
// the same process, and a receive stream whose locked pictures carry the
// synthetic camera's frame counter.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "api/call/call_factory_interface.h"
#include "api/rtc_event_log/rtc_event_log.h"
#include "api/transport/field_trial_based_config.h"
#include "call/call.h"
#include "call/rtp_transport_controller_send_factory.h"
#include "qrv_test/LogCapture.h"
#include "modules/video_capture/video_capture_defines.h"
#include "rtc_base/thread.h"
#include "RenderTestSupport.h"
#include "voip/mte/RTPHeader.h"
#include "voip/mte/SendTransport.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/DeviceManager.h"
#include "voip/vie/MFCapture.h"
#include "voip/vie/ReceiveStream.h"
#include "voip/vie/SendStream.h"
#include "voip/vie/StreamConfig.h"
#include "voip/vie/StreamsRouter.h"
#include "voip/voe/TaskQueues.h"

namespace {

using namespace std::chrono_literals;
using gn::ViE::SendStream;
using render_test::waitFor;

uint32_t swapped(uint32_t v) {
  return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

// One call on its own thread, made as the voice engine makes it (its task
// queues included), driven and destroyed there.
class CallHost {
 public:
  CallHost() : thread(rtc::Thread::Create()) {
    thread->Start();
    thread->BlockingCall([this] {
      trials = std::make_unique<webrtc::FieldTrialBasedConfig>();
      taskQueues = gn::VoE::createTaskQueueFactory(trials.get());
      eventLog = std::make_unique<webrtc::RtcEventLogNull>();
      transports = std::make_unique<webrtc::RtpTransportControllerSendFactory>();
      auto factory = webrtc::CreateCallFactory();
      webrtc::CallConfig config(eventLog.get());
      config.bitrate_config.min_bitrate_bps = 30000;
      config.bitrate_config.start_bitrate_bps = 1500000;
      config.bitrate_config.max_bitrate_bps = 3000000;
      config.task_queue_factory = taskQueues.get();
      config.trials = trials.get();
      config.rtp_transport_controller_send_factory = transports.get();
      call.reset(factory->CreateCall(config));
      call->SignalChannelNetworkState(webrtc::MediaType::VIDEO, webrtc::kNetworkUp);
    });
  }
  ~CallHost() {
    thread->BlockingCall([this] {
      open = false;
      call.reset();
    });
    thread->Stop();
  }
  // A packet from the network, delivered on the call's thread.
  void deliver(const uint8_t* data, size_t size, webrtc::MediaType type) {
    rtc::CopyOnWriteBuffer packet(data, size);
    thread->PostTask([this, packet, type]() mutable {
      if (open) call->Receiver()->DeliverPacket(type, std::move(packet), -1);
    });
  }
  template <class F>
  void run(F&& f) {
    thread->BlockingCall(std::forward<F>(f));
  }

  std::unique_ptr<rtc::Thread> thread;
  std::unique_ptr<webrtc::FieldTrialBasedConfig> trials;
  std::unique_ptr<webrtc::TaskQueueFactory> taskQueues;
  std::unique_ptr<webrtc::RtcEventLog> eventLog;
  std::unique_ptr<webrtc::RtpTransportControllerSendFactory> transports;
  std::unique_ptr<webrtc::Call> call;
  bool open = true;  // only touched on the call's thread
};

// The sending channel's media transport: RTP to the receiving call, with the
// SSRCs seen on the wire.
class WireToPeer : public gn::MTE::SendTransport {
 public:
  explicit WireToPeer(CallHost& peer) : m_peer(peer) {}
  bool SendRtp(const uint8_t* packet, size_t length, const gn::MTE::PacketOptions&) override {
    gn::MTE::RTPHeader header(packet, length);
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      ssrcs.insert(header.ssrc);
    }
    m_peer.deliver(packet, length, webrtc::MediaType::VIDEO);
    return true;
  }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    m_peer.deliver(packet, length, webrtc::MediaType::ANY);
    return true;
  }
  std::set<uint32_t> seen() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return ssrcs;
  }

 private:
  CallHost& m_peer;
  std::mutex m_mutex;
  std::set<uint32_t> ssrcs;
};

// The receiving side's RTCP back to the sender.
class RtcpBack : public webrtc::Transport {
 public:
  explicit RtcpBack(CallHost& peer) : m_peer(peer) {}
  bool SendRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) override { return true; }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    m_peer.deliver(packet, length, webrtc::MediaType::ANY);
    return true;
  }

 private:
  CallHost& m_peer;
};

// The encoder and decoder queues of a call, and the codec threads they
// start, share the cores with the camera, the capture thread and the call's
// own thread (which a real-time policy would starve whenever the process
// may use one, as root does).
TEST(CallTaskQueues, EveryQueueAndTheThreadsItStartsRunUnderTheOrdinaryPolicy) {
  webrtc::FieldTrialBasedConfig trials;
  auto factory = gn::VoE::createTaskQueueFactory(&trials);
  using Priority = webrtc::TaskQueueFactory::Priority;
  for (Priority priority : {Priority::NORMAL, Priority::HIGH, Priority::LOW}) {
    auto queue = factory->CreateTaskQueue("EncoderQueue", priority);
    std::mutex mutex;
    std::condition_variable done;
    int queuePolicy = -1;
    int childPolicy = -1;
    queue->PostTask([&] {
      const int own = sched_getscheduler(0);
      int child = -1;
      std::thread([&child] { child = sched_getscheduler(0); }).join();
      std::lock_guard<std::mutex> guard(mutex);
      queuePolicy = own;
      childPolicy = child;
      done.notify_all();
    });
    std::unique_lock<std::mutex> guard(mutex);
    ASSERT_TRUE(done.wait_for(guard, 60s, [&] { return queuePolicy != -1; }));
    EXPECT_EQ(queuePolicy, SCHED_OTHER) << static_cast<int>(priority);
    EXPECT_EQ(childPolicy, SCHED_OTHER) << static_cast<int>(priority);
  }
}

TEST(VideoStreams, SyntheticCameraReachesAReceiveStreamThroughTwoCalls) {
  qrv_test::ScopedCapture log;
  render_test::EngineScope engine;
  ::unsetenv("ZV_VIE_CAPTURE_ENGINE");
  gn::ViE::CaptureFactory::resetState();
  webrtc::VideoCaptureCapability hd;
  hd.width = 1280;
  hd.height = 720;
  hd.maxFPS = 30;
  hd.videoType = webrtc::VideoType::kI420;
  gn::ViE::setSyntheticCameras({{"Pattern", "synthetic:pattern", {hd}}});
  gn::ViE::CaptureFactory::initialise();
  {
    gn::ViE::Device camera;
    ASSERT_TRUE(gn::ViE::Engine::instance()->deviceManager()->getDevice(0, camera));

    CallHost sender;
    CallHost receiver;
    WireToPeer wire(receiver);
    RtcpBack back(sender);
    render_test::TestChannel sendChannel(0x42);
    render_test::TestChannel receiveChannel(0x43);
    const uint32_t base = 0x0123456;

    auto send = std::make_shared<SendStream>(
        &sendChannel, [&sender](std::function<void()> job) { sender.thread->PostTask([job = std::move(job)] { job(); }); },
        nullptr, [](std::chrono::milliseconds) {});
    gn::ViE::StreamInfo info = render_test::streamInfo(1, 5);
    info.ssrc = gn::ViE::layerSsrc(3, base);
    gn::ViE::ReceiveStream receive(&receiveChannel, info);

    // Both streams end on their calls' threads, also when an assertion
    // below ends the test early.
    struct Teardown {
      std::function<void()> run;
      ~Teardown() { run(); }
    } teardown{[&] {
      receiver.run([&] { receive.stop(); });
      sender.run([&] { send->shutdown(); });
    }};

    receiver.run([&] {
      gn::ViE::ReceiveStream::Params params;
      params.slot = 1;
      params.call = receiver.call.get();
      params.rtcpTransport = &back;
      params.localSsrc = swapped(0x43);
      params.remoteSsrc = gn::ViE::layerSsrc(3, base);
      receive.start(params);
    });
    sender.run([&] {
      send->setFlowsMask(7);
      SendStream::Settings settings;
      settings.device = camera;
      settings.captureFormat = gn::ViE::DevCapability(1280, 720, 30);
      settings.ssrcBase = base;
      settings.call = sender.call.get();
      settings.transport = &wire;
      send->updateSettings(settings);
    });

    // All three layers leave with their SSRCs byte-reversed.
    ASSERT_TRUE(waitFor([&] { return wire.seen().size() >= 3; }));
    std::set<uint32_t> types;
    for (uint32_t ssrc : wire.seen()) {
      EXPECT_EQ(swapped(ssrc) & 0x0FFFFFFFu, base);
      types.insert(swapped(ssrc) >> 28);
    }
    EXPECT_EQ(types, (std::set<uint32_t>{3, 9, 12}));

    // The 720p layer arrives decoded; each newly locked picture carries a
    // later frame of the camera.
    auto& renderer = *receiveChannel.renderer_;
    gn::ViE::StreamsRouter router;
    std::vector<int64_t> counters;
    ASSERT_TRUE(waitFor([&] {
      auto frame = renderer.lockFrame(router, 1);
      if (frame && frame->width == 1280 && frame->height == 720) {
        const int64_t counter =
            gn::ViE::readSyntheticCounter(frame->planes[0], frame->strides[0], frame->width, frame->height);
        if (counter >= 0 && (counters.empty() || counter != counters.back())) counters.push_back(counter);
      }
      renderer.releaseFrame(frame);
      return counters.size() >= 6;
    }));
    // The counter is read from the decoded pixels; while the bit rate is
    // still low a lossy picture may misread one bit, so one step may fall.
    size_t rising = 0;
    for (size_t i = 1; i < counters.size(); ++i) rising += counters[i] > counters[i - 1] ? 1 : 0;
    EXPECT_GE(rising, counters.size() - 2) << ::testing::PrintToString(counters);
    EXPECT_GT(counters.back(), counters.front()) << ::testing::PrintToString(counters);
  }
  gn::ViE::setSyntheticCameras({});
  gn::ViE::CaptureFactory::shutdown();
  gn::ViE::CaptureFactory::resetState();
  EXPECT_EQ(engine.frames(), 0u);
  for (const auto& m : log->messages()) EXPECT_EQ(m.rfind("Failed to find render frame(", 0), std::string::npos) << m;
}

}  // namespace
