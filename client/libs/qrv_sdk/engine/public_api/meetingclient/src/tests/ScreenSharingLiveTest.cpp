// Two meeting clients' screen-sharing controllers over real screen-sharing
// engines on the local service's data-protocol server: the presenter's
// desktop, captured under Xvfb, reaches the watcher's delegate with its
// pixels, then the presenter's pause and whiteboard mode. The call and its
// media are reported by the VoIP fakes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MeetingFixture.h"
#include "capture/DesktopCaptureThread.h"
#include "capture/X11CapturePlatform.h"
#include "capture/tests/X11TestDesktop.h"
#include "common/Processor.h"
#include "common/SOM.h"
#include "qrv_test/Eventually.h"
#include "libnode/SessionMgr.h"
#include "localservice/LocalService.h"
#include "meetingclient/src/ScreenSharingController.h"
#include "voip/sse/SSEFacade.h"

// Last: its macros would clash with the names above.
#include <X11/Xutil.h>

namespace screen_sharing_live_test {

using capture_test::TestDesktop;

constexpr uint32_t kPresenter = 101;
constexpr uint32_t kWatcher = 202;
constexpr uint32_t kSharing = 2;
constexpr uint32_t kPresents = 2 | 8;

// The watcher's slots: the pixel of the last picture at one point, and the
// pause and mode slots in their order. Called from the client's loop and
// from the engine's threads.
class Watching : public tb::IScreenSharingNotificationsDelegate {
public:
  Watching(int x, int y) : m_x(x), m_y(y) {}
  void onSnapshotUpdated(const uint8_t *pixels, int w, int h,
                         const tb::types::Rect &, int stride, int) override {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_pictures;
    if (!pixels || m_x >= w || m_y >= h)
      return;
    std::memcpy(&m_pixel,
                pixels + static_cast<size_t>(m_y) * stride +
                    static_cast<size_t>(m_x) * 4,
                4);
  }
  void onScreenSharingPaused() override { add("9 paused"); }
  void onRemoteWhiteboardModeChanged() override { add("37 modeChanged"); }

  uint32_t pixel() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pixel;
  }
  int pictures() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pictures;
  }
  std::vector<std::string> slots() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_slots;
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(m_slots, {});
  }

private:
  void add(const std::string &s) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_slots.push_back(s);
  }
  int m_x, m_y;
  std::mutex m_lock;
  uint32_t m_pixel = 0;
  int m_pictures = 0;
  std::vector<std::string> m_slots;
};

class ScreenSharingLiveTest : public qrv_test::MeetingFixture {
protected:
  // The real engine replaces the fakes' before the first client is made.
  void SetUp() override {
    engineLoop.start();
    gn::SSE::installScreenSharingEngine(&engineLoop);
    MeetingFixture::SetUp();
  }
  void TearDown() override {
    MeetingFixture::TearDown();
    // Released sessions are parked on the engines' loop: the manager lets
    // go of them while it runs.
    for (int i = 0; i < 3; ++i)
      qrv_test::onLoop(engineLoop, [] {});
    DP::SessionMgr::instance().releaseAll();
    for (int i = 0; i < 3; ++i)
      qrv_test::onLoop(engineLoop, [] {});
    engineLoop.stop(true);
  }
  // Runs the client loop until the condition holds (the first picture may
  // take a while under the sanitizers).
  bool waitLong(const std::function<bool()> &condition) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      loop.m_ioService.restart();
      loop.m_ioService.run_one_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  ASIO::Processor engineLoop{"SSEL"};

  static void rtTo(tb::MeetingClient &c, const std::string &text) {
    gn::NoticeAttributes a;
    a.set("message", text);
    c.getVoIPClient()->session()->notifyRTMessage(a);
  }
  static void callTo(tb::MeetingClient &c, uint32_t ownId) {
    gn::NoticeAttributes a;
    a.setValue("call_state", 4);
    a.setValue("session_id", ownId);
    c.getVoIPClient()->session()->notifyCallInfo(a);
  }
  static void screenMediaTo(tb::MeetingClient &c, const std::string &address,
                            uint16_t port) {
    gn::NoticeAttributes a;
    a.setValue("media_type", 2);
    a.setValue("media_mode", 0);
    a.setValue("media_state", 4);
    a.setValue("audio_codec", 0);
    a.set("endpoint_address", address);
    a.setValue("endpoint_port", port);
    c.getVoIPClient()->session()->notifyMediaState(a);
  }
  static void attendTo(tb::MeetingClient &c, uint32_t id, uint32_t media) {
    if (auto known =
            c.getAttendeesManager()->getAttendee(tb::types::SessionId{id})) {
      known->setMediaFlags(media);
      return;
    }
    tb::MeetingAttendee a(tb::types::SessionId{id});
    a.setMediaFlags(media);
    a.setSubconferenceRoom(-1);
    c.getAttendeesManager()->addAttendee(a);
  }
};

TEST_F(ScreenSharingLiveTest,
       APresentersWindowReachesTheWatcherWithItsPixelsPauseAndMode) {
  Utils::SOM::instance().createAll();
  TestDesktop desktop({"640x480x24"});
  ASSERT_TRUE(desktop.ready()) << "Xvfb or openbox did not start";
  auto &shared =
      desktop.open({"title=Shared;colour=3366cc;x=100;y=100;w=200;h=150"});
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(capture_test::waitUntil([&] {
    if (!desktop.rect(shared.windows[0], x, y, w, h))
      return false;
    XImage *image = XGetImage(desktop.x(), desktop.root(), x + w / 2, y + h / 2,
                              1, 1, AllPlanes, ZPixmap);
    if (!image)
      return false;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
    XDestroyImage(image);
    return pixel == 0x3366CCul;
  })) << "the shared window is not shown where it says it is";
  Testing::LocalService service{Testing::LocalServiceOptions{}};
  ASSERT_NO_THROW(service.start());
  GNDesktopCaptureThread *capture = GNDesktopCaptureThread::create(
      nullptr, 40, std::make_shared<X11CapturePlatform>(desktop.display()));
  GNDesktopCaptureThread::setGlobal(capture);
  capture->start();

  Watching watching(x + w / 2, y + h / 2);
  qrv_test::Delegates second;
  std::shared_ptr<tb::MeetingClient> watcher;
  onLoop([&] {
    watcher = std::make_shared<tb::MeetingClient>(loop.m_ioService);
    watcher->createControllers();
  });
  onLoop([&] {
    delegates.install(*client);
    second.install(*watcher);
    ASSERT_GE(client->startMeetingSession(qrv_test::validParameters()), 0);
    ASSERT_GE(watcher->startMeetingSession(qrv_test::validParameters()), 0);
  });
  onLoop([&] {
    callTo(*client, kPresenter);
    callTo(*watcher, kWatcher);
  });
  pump();
  onLoop([&] {
    watcher->setScreenSharingNotificationsDelegate(&watching);
    for (tb::MeetingClient *c : {client.get(), watcher.get()}) {
      rtTo(*c, "NOTIFY-CONFERENCE 97 12 False x False 1900");
      // Short joins: enough for the VoIP layer's participants, whose
      // broadcast starts reach the engine; the meeting client refuses them
      // and gets its attendees below.
      rtTo(*c, "NOTIFY-JOIN 101 1 Normal 0 Speaker False False False False "
               "False False False");
      rtTo(*c, "NOTIFY-JOIN 202 1 Normal 0 Speaker False False False False "
               "False False False");
      // The presenter's own media flags follow its media start.
      attendTo(*c, kPresenter, c == client.get() ? 0 : kPresents);
      attendTo(*c, kWatcher, 0);
    }
    watcher->getScreenSharingController()->startWatching();
  });
  pump();
  onLoop([&] {
    for (tb::MeetingClient *c : {client.get(), watcher.get()})
      rtTo(*c, "NOTIFY-BROADCAST-START 101 x");
  });
  pump();
  onLoop([&] {
    attendTo(*client, kPresenter, kPresents);
    screenMediaTo(*client, service.dpServerAddress(), service.dpServerPort());
    attendTo(*watcher, kWatcher, kSharing);
    screenMediaTo(*watcher, service.dpServerAddress(), service.dpServerPort());
  });
  auto presenter = client->getScreenSharingController();
  auto viewer = watcher->getScreenSharingController();
  EXPECT_TRUE(presenter->isPresenter());
  EXPECT_EQ(viewer->getPresenterId(), tb::types::SessionId{kPresenter});

  // Flat areas come through exactly, at the stream's colour depth (5 bits).
  EXPECT_TRUE(waitLong([&] { return watching.pixel() == 0xFF3060C8u; }))
      << std::hex << watching.pixel() << " after " << std::dec
      << watching.pictures() << " pictures";

  // Screen mode so far.
  EXPECT_FALSE(viewer->isWhiteboardMode());
  watching.take();
  onLoop([&] { presenter->togglePause(); });
  EXPECT_TRUE(waitLong([&] { return !watching.slots().empty(); }));
  EXPECT_EQ(watching.take(), (std::vector<std::string>{"9 paused"}));
  EXPECT_TRUE(viewer->isScreenSharingPaused());
  // The whiteboard is a stream of its own: its start publishes the mode.
  onLoop([&] { presenter->setMode(1); });
  // The mode is stored before its slot is called, on the engine's thread.
  EXPECT_TRUE(waitLong(
      [&] { return viewer->isWhiteboardMode() && !watching.slots().empty(); }));
  EXPECT_EQ(watching.take(), (std::vector<std::string>{"37 modeChanged"}));

  onLoop([&] {
    watcher->setScreenSharingNotificationsDelegate(nullptr);
    watcher->cleanupSessionState();
  });
  pump();
  watcher.reset();
  onLoop([&] { client->cleanupSessionState(); });
  pump();
  client.reset();
  pump();
  capture->stop();
  GNDesktopCaptureThread::setGlobal(nullptr);
  GNDesktopCaptureThread::release(capture);
}

}  // namespace screen_sharing_live_test
