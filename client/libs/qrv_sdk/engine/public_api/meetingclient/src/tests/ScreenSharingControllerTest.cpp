// The meeting client's screen-sharing controller over a live meeting client
// on fake engines: who presents and who watches, the media it asks for, the
// packets it sends and receives through the screen-sharing engine, the
// stream-stop delay on a manual timer, and the delegate slots of each step
// in their order.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/GNPacket.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/ScreenSharingController.h"

namespace screen_sharing_controller_test {

using tb::types::SessionId;
using Events = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kOwnId = 7;
constexpr uint32_t kSharing = 2;
constexpr uint32_t kPresents = 2 | 8;

// Each slot the controller calls, with its position in the interface.
class ScreenJournal : public tb::IScreenSharingNotificationsDelegate {
 public:
  void onScreenSharingStarting() override { add("1 starting"); }
  void onScreenSharingStarted() override { add("2 started"); }
  void onScreenSharingFailed(unsigned c) override { add("3 failed(" + std::to_string(c) + ")"); }
  void onPresenterStreamStarted(const SessionId& id) override { add("4 streamStarted(" + n(id) + ")"); }
  void onPresenterStreamStopped(const SessionId& id) override { add("5 streamStopped(" + n(id) + ")"); }
  void onSharingStopping() override { add("7 stopping"); }
  void onSharingStopped() override { add("8 stopped"); }
  void onScreenSharingPaused() override { add("9 paused"); }
  void onScreenSharingResumed() override { add("10 resumed"); }
  void onScreenSharingSuspended() override { add("11 suspended"); }
  void onScreenSharingUnsuspended() override { add("12 unsuspended"); }
  void onScreenSharingEnabled() override { add("13 enabled"); }
  void onScreenSharingDisabled() override { add("14 disabled"); }
  void onProposedPresenterDropped(const SessionId& id) override { add("22 proposedDropped(" + n(id) + ")"); }
  void onPresentingStarted() override { add("25 presentingStarting"); }
  void onScreenSharingMediaStarted() override { add("26 presentingStarted"); }
  void onPresentingFailed(unsigned c) override { add("27 presentingFailed(" + std::to_string(c) + ")"); }
  void onPresentingStopping() override { add("28 presentingStopping"); }
  void onPresentingStopped() override { add("29 presentingStopped"); }
  void onSnapshotUpdated(const uint8_t* pixels, int w, int h, const tb::types::Rect& r, int stride,
                         int flags) override {
    add("32 screen(" + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(r.x) + "," +
        std::to_string(r.y) + "," + std::to_string(r.width) + "," + std::to_string(r.height) + " stride " +
        std::to_string(stride) + " flags " + std::to_string(flags) + " first " +
        std::to_string(pixels ? pixels[0] : -1) + ")");
  }
  void onStreamNotice(unsigned v) override { add("33 notice(" + std::to_string(v) + ")"); }
  void onWhiteboardDrawInfo(const gn::ScreenSharingDrawInfo& i) override {
    add("35 drawInfo(" + std::to_string(i.x) + "," + std::to_string(i.y) + "," + std::to_string(i.owner) + "," +
        std::to_string(i.distance) + ")");
  }
  void onRemoteWhiteboardAllowed(bool on) override { add(std::string("36 allowed(") + (on ? "1" : "0") + ")"); }
  void onRemoteWhiteboardModeChanged() override { add("37 modeChanged"); }
  void onWhiteboardAction(tb::types::WhiteboardAction a) override {
    add("38 action(" + std::to_string(static_cast<int>(a)) + ")");
  }
  void onPresenterCursorPosition(const std::vector<int>& p) override {
    std::string t;
    for (int v : p) t += (t.empty() ? "" : ",") + std::to_string(v);
    add("40 cursor(" + t + ")");
  }
  void onDirectorPromoteStatus(const SessionId& a, const SessionId& b, unsigned s) override {
    add("48 director(" + n(a) + "," + n(b) + "," + std::to_string(s) + ")");
  }
  void onPresenterProposalSent() override { add("15 proposalSent"); }
  void onPresenterProposalFailed(unsigned c) override { add("17 proposalFailed(" + std::to_string(c) + ")"); }
  void onPresenterProposalTimeout(const SessionId& id) override { add("18 proposalTimeout(" + n(id) + ")"); }
  void onOwnProposalTimeout() override { add("19 ownTimeout"); }
  void onPresenterProposalCancelled(const SessionId& id) override { add("20 cancelled(" + n(id) + ")"); }
  void onPresenterProposalEnded(const SessionId& id) override { add("21 ended(" + n(id) + ")"); }
  void onPresenterProposal(const tb::types::ProposalParams& p) override {
    add("23 proposal(" + n(p.from) + "," + n(p.to) + "," + p.text + ")");
  }
  void onPresenterProposed(const SessionId& id) override { add("24 proposed(" + n(id) + ")"); }
  void onStopPresentingFailed(unsigned c) override { add("30 stopFailed(" + std::to_string(c) + ")"); }
  void onPresenterCursor(const Bytes& image, int a, int b) override {
    add("41 cursorImage(" + std::to_string(image.size()) + "," + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  void queryCursorPosition(int& x, int& y, bool& changed) override {
    std::lock_guard<std::mutex> guard(m_lock);
    x = cursor.first;
    y = cursor.second;
    changed = cursorChanged;
  }
  void queryCursorImage(Bytes& image, int& a, int& b) override {
    image = {1, 2, 3};
    a = 4;
    b = 5;
  }
  void queryDirectorClipboard(int& format, Bytes& text, Bytes&) override {
    std::lock_guard<std::mutex> guard(m_lock);
    format = clipboardFormat;
    text = clipboardText;
  }
  void onDirectorRequest(const SessionId& a, const SessionId& b) override {
    add("46 request(" + n(a) + "," + n(b) + ")");
  }
  void onDirectorPromote(const SessionId& a, const SessionId& b) override {
    add("47 promote(" + n(a) + "," + n(b) + ")");
  }
  void onDirectorKeyboardData(const std::string& c, int code, bool down, bool repeat, unsigned m) override {
    add("49 key(" + c + "," + std::to_string(code) + "," + std::to_string(down) + "," + std::to_string(repeat) + "," +
        std::to_string(m) + ")");
  }
  void onDirectorMouseData(int kind, int button, int clicks, int x, int y, unsigned flags) override {
    add("50 mouse(" + std::to_string(kind) + "," + std::to_string(button) + "," + std::to_string(clicks) + "," +
        std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(flags) + ")");
  }
  void onDirectorScrollWheelData(int value, int delta, unsigned flags) override {
    add("51 wheel(" + std::to_string(value) + "," + std::to_string(delta) + "," + std::to_string(flags) + ")");
  }
  void onDirectorClipboardData(int format, const Bytes& text, const Bytes&) override {
    add("52 clipboard(" + std::to_string(format) + "," + std::string(text.begin(), text.end()) + ")");
  }
  void onPresenterTakeControl() override { add("53 take"); }
  void onPresenterReleaseControl() override { add("54 release"); }
  void onPresentingRevoked(const SessionId& id) override { add("56 revoked(" + n(id) + ")"); }

  // What the questions answer.
  std::pair<int, int> cursor{0, 0};
  bool cursorChanged = false;
  int clipboardFormat = 0;
  Bytes clipboardText;
  void onMediaBroadcastState(bool a, bool b) override {
    add("55 broadcast(" + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  void onStreamStopped() override { add("57 streamStopDelay"); }

  Events take() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::exchange(events, {});
  }

 private:
  static std::string n(const SessionId& id) { return std::to_string(id.value); }
  void add(const std::string& e) {
    std::lock_guard<std::mutex> guard(m_lock);
    events.push_back(e);
  }
  std::mutex m_lock;
  Events events;
};

// The stream-stop delay by hand.
class ManualTimer : public tb::ElectionTimer {
 public:
  void arm(std::chrono::milliseconds period, std::function<void(bool)> handler) override {
    cancel();
    armed = period;
    m_handler = std::move(handler);
  }
  void cancel() override {
    if (auto h = std::exchange(m_handler, nullptr)) h(true);
  }
  // Lets the armed wait expire; false when none was armed.
  bool expire() {
    auto h = std::exchange(m_handler, nullptr);
    if (!h) return false;
    h(false);
    return true;
  }
  std::chrono::milliseconds armed{0};

 private:
  std::function<void(bool)> m_handler;
};

Bytes packet(tb::GNPacket& p, std::vector<int64_t> values = {}) {
  for (size_t i = 0; i < values.size(); ++i) p.setInt(i, values[i]);
  return p.bytes();
}

// A screen-blocks packet that carries only its screen-state flags.
Bytes screenState(uint8_t flags) {
  tb::GNScreenBlocksPkt p;
  p.setInt(tb::GNScreenBlocksPkt::kScreenStateFlags, flags);
  return p.bytes();
}

class ScreenSharingControllerTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();
    sharing = client->getScreenSharingController();
    ASSERT_TRUE(sharing);
    auto manual = std::make_unique<ManualTimer>();
    timer = manual.get();
    onLoop([&] {
      client->setScreenSharingNotificationsDelegate(&journal);
      sharing->setStreamStopTimer(std::move(manual));
    });
    attend(kOwnId, 0);
    engine = engines.screens.back();
    engine->takeCalls();
  }
  void TearDown() override {
    onLoop([&] { client->setScreenSharingNotificationsDelegate(nullptr); });
    sharing.reset();
    MeetingFixture::TearDown();
  }

  void on(const std::function<void(tb::ScreenSharingController&)>& f) {
    onLoop([&] { f(*sharing); });
  }
  // The screen-sharing media the client was asked to start or stop.
  static Events media(qrv_test::ScopedCapture& log) {
    Events out;
    for (auto& m : log->messages())
      if (m.rfind("startScreenSharingMedia bPresenter", 0) == 0 || m == "stopScreenSharingMedia") out.push_back(m);
    return out;
  }
  // Watching attendee 9, whose media runs.
  void watchNine() {
    attend(9, kPresents);
    on([](auto& s) { s.startWatching(); });
    rt("NOTIFY-BROADCAST-START 9 x");
    setMedia(kOwnId, kSharing);
    mediaState(2, 4);
    journal.take();
    engine->takeCalls();
  }
  // Presenting, with the media running.
  void present() {
    rt("NOTIFY-BROADCAST-START 7 x");
    setMedia(kOwnId, kPresents);
    mediaState(2, 4);
    journal.take();
    engine->takeCalls();
    engine->takeProperties();
  }
  // The own sharing media ended and the conference says so.
  void mediaEnded() {
    mediaState(2, 7);
    setMedia(kOwnId, 0);
    onLoop([&] { client->onOwnMediaFlagsChanged(kSharing); });
  }
  void receive(const Bytes& bytes, uint32_t sender = 0) {
    sharing->onStreamData(bytes.data(), static_cast<uint32_t>(bytes.size()), sender);
  }

  std::shared_ptr<tb::ScreenSharingController> sharing;
  std::shared_ptr<gn::fakes::NoopScreenSharingEngine> engine;
  ManualTimer* timer = nullptr;
  ScreenJournal journal;
};

TEST_F(ScreenSharingControllerTest, StartPresentingIsRefusedWhileAnotherPresentsOrAStartIsPending) {
  attend(9, kPresents);
  on([](auto& s) { s.startWatching(); });
  rt("NOTIFY-BROADCAST-START 9 x");  // watching 9, its media not yet started
  journal.take();
  qrv_test::ScopedCapture log;
  bool result = true;
  on([&](auto& s) { result = s.startPresenting(false); });
  EXPECT_FALSE(result) << "another presents";
  on([&](auto& s) { result = s.startPresenting(true); });
  EXPECT_FALSE(result) << "a media start is pending";
  EXPECT_EQ(media(log), Events{});

  setMedia(kOwnId, kSharing);
  mediaState(2, 4);
  journal.take();
  on([&](auto& s) { result = s.startPresenting(true); });
  EXPECT_TRUE(result) << "forced while another presents";
  EXPECT_EQ(media(log), (Events{"startScreenSharingMedia bPresenter = 1 bForce = 1"}));
  EXPECT_EQ(engine->takeCalls(), (Events{"setBroadcastSource(1,800,600)"}));
  EXPECT_EQ(journal.take(), Events{});
}

TEST_F(ScreenSharingControllerTest, WatchingIsEnabledOnceAndStoppedOnce) {
  on([](auto& s) { s.stop(); });
  EXPECT_EQ(journal.take(), Events{}) << "never enabled";
  on([](auto& s) { s.startWatching(); });
  on([](auto& s) { s.startWatching(); });
  EXPECT_EQ(journal.take(), Events{"13 enabled"});
  EXPECT_TRUE(sharing->isScreenSharingEnabled());
  on([](auto& s) { s.stop(); });
  on([](auto& s) { s.stop(); });
  EXPECT_EQ(journal.take(), Events{"14 disabled"});
}

TEST_F(ScreenSharingControllerTest, BroadcastStartPresentsForSelfAndWatchesAnother) {
  struct Case {
    const char* label;
    uint32_t who;
    bool watching;
    Events slots, media, started;
  } cases[] = {
      {"self", kOwnId, false, {"25 presentingStarting"}, {"startScreenSharingMedia bPresenter = 1 bForce = 0"},
       {"26 presentingStarted"}},
      {"another", 9, true, {"13 enabled", "1 starting"}, {"startScreenSharingMedia bPresenter = 0 bForce = 0"},
       {"2 started"}},
      {"another, not watching", 9, false, {}, {}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    attend(9, kPresents);
    qrv_test::ScopedCapture log;
    if (c.watching) on([](auto& s) { s.startWatching(); });
    rt("NOTIFY-BROADCAST-START " + std::to_string(c.who) + " x");
    EXPECT_EQ(journal.take(), c.slots);
    EXPECT_EQ(media(log), c.media);
    EXPECT_EQ(sharing->getPresenterId(), SessionId{c.slots.empty() ? 0u : c.who});
    EXPECT_EQ(sharing->isPresenter(), c.who == kOwnId);
    if (c.media.empty()) continue;
    setMedia(kOwnId, c.who == kOwnId ? kPresents : kSharing);
    mediaState(2, 4);
    EXPECT_EQ(journal.take(), c.started);
  }
  // The one not watched is remembered and watched once watching starts.
  qrv_test::ScopedCapture log;
  on([](auto& s) { s.startWatching(); });
  EXPECT_EQ(journal.take(), (Events{"13 enabled", "1 starting"}));
  EXPECT_EQ(media(log), Events{"startScreenSharingMedia bPresenter = 0 bForce = 0"});
}

TEST_F(ScreenSharingControllerTest, BroadcastStartOutsideTheOwnRoomStartsNothing) {
  attend(9, kPresents, 3);
  on([](auto& s) { s.startWatching(); });
  journal.take();
  qrv_test::ScopedCapture log;
  rt("NOTIFY-BROADCAST-START 9 x");
  rt("NOTIFY-BROADCAST-START 12 x");
  EXPECT_EQ(journal.take(), Events{});
  EXPECT_EQ(media(log), Events{});
  EXPECT_TRUE(log->contains("Missing attendee: 12"));
  EXPECT_EQ(sharing->getPresenterId(), SessionId{0});
  // Neither became the presenter to watch later.
  on([](auto& s) {
    s.stop();
    s.startWatching();
  });
  EXPECT_EQ(journal.take(), (Events{"14 disabled", "13 enabled"}));
}

TEST_F(ScreenSharingControllerTest, MediaStoppedWhilePendingFailsWith100) {
  struct Case {
    uint32_t who;
    Events slots;
  } cases[] = {{kOwnId, {"25 presentingStarting", "27 presentingFailed(100)"}},
               {9, {"13 enabled", "1 starting", "3 failed(100)"}}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.who);
    TearDown();
    SetUp();
    attend(9, kPresents);
    if (c.who != kOwnId) on([](auto& s) { s.startWatching(); });
    rt("NOTIFY-BROADCAST-START " + std::to_string(c.who) + " x");
    mediaState(2, 7);
    EXPECT_EQ(journal.take(), c.slots);
    EXPECT_EQ(sharing->getPresenterId(), SessionId{0});
    mediaState(2, 7);  // no longer pending
    EXPECT_EQ(journal.take(), Events{});
  }
}

TEST_F(ScreenSharingControllerTest, StopScreenSharingStopsOnceAndEndsTheMedia) {
  watchNine();
  qrv_test::ScopedCapture log;
  bool first = false, second = true;
  on([&](auto& s) {
    first = s.stopScreenSharing(false);
    second = s.stopScreenSharing(false);
  });
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(journal.take(), (Events{"7 stopping", "8 stopped"}));
  EXPECT_EQ(media(log), Events{"stopScreenSharingMedia"});
  EXPECT_FALSE(timer->expire()) << "no delay without startTimer";

  present();
  on([&](auto& s) { first = s.stopScreenSharing(false); });
  EXPECT_TRUE(first);
  EXPECT_EQ(journal.take(), (Events{"28 presentingStopping", "29 presentingStopped"}));
}

TEST_F(ScreenSharingControllerTest, StreamStopDelayElapsesUnlessAStartCancelsIt) {
  watchNine();
  on([](auto& s) { s.stopScreenSharing(true); });
  EXPECT_EQ(timer->armed, std::chrono::milliseconds(2000));
  journal.take();
  EXPECT_TRUE(timer->expire());
  EXPECT_EQ(journal.take(), Events{"57 streamStopDelay"});

  // Watching again before the delay is up: the start cancels it.
  mediaEnded();
  rt("NOTIFY-BROADCAST-START 9 x");
  setMedia(kOwnId, kSharing);
  mediaState(2, 4);
  on([](auto& s) { s.stopScreenSharing(true); });
  mediaEnded();
  rt("NOTIFY-BROADCAST-START 9 x");
  setMedia(kOwnId, kSharing);
  mediaState(2, 4);
  EXPECT_EQ(journal.take(), (Events{"1 starting", "2 started", "7 stopping", "8 stopped", "1 starting", "2 started"}));
  EXPECT_FALSE(timer->expire());
  EXPECT_EQ(journal.take(), Events{});
}

TEST_F(ScreenSharingControllerTest, ReceivedPacketsReachTheirSlots) {
  tb::GNSessionStatusPkt status;
  tb::GNRemoteWhiteBoardAllowedPkt allowed;
  tb::GNWhiteBoardModePkt mode;
  tb::GNWhiteBoardActionPkt action;
  Bytes damaged = packet(status);
  damaged[0] = 0;
  struct Case {
    const char* label;
    Bytes bytes;
    Events slots;
    Events engine;
  } cases[] = {
      {"1005 with 0", packet(status, {0}), {"9 paused"}, {"suspendCapture"}},
      {"1005 with 5", packet(status, {5}), {"10 resumed"}, {"resumeCapture"}},
      {"1200", packet(allowed, {1}), {"36 allowed(1)"}, {}},
      {"1201", packet(mode, {1}), {"37 modeChanged"}, {}},
      {"1202 with 3", packet(action, {3}), {"38 action(3)"}, {}},
      {"1202 with 7", packet(action, {7}), {}, {}},
      {"1006", screenState(0), {}, {}},
      {"damaged", damaged, {}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    receive(c.bytes, 9);
    EXPECT_EQ(journal.take(), c.slots);
    EXPECT_EQ(engine->takeCalls(), c.engine);
  }
  EXPECT_TRUE(sharing->isRemoteWhiteboardAllowed());
  EXPECT_TRUE(sharing->isWhiteboardMode());
  EXPECT_FALSE(sharing->isScreenMode());

  // A property parses like data, and the flags of 1006 go with the screen.
  qrv_test::ScopedCapture log;
  Bytes flags = screenState(6);
  sharing->onStreamProperty(1006, flags.data(), static_cast<uint32_t>(flags.size()));
  uint32_t pixels[4] = {0xFF0000AAu, 0, 0, 0};
  sharing->onScreenImage({pixels, 8, 2, 2});
  EXPECT_EQ(journal.take(), Events{"32 screen(2x2 0,0,2,2 stride 8 flags 6 first 170)"});
  // The content rectangle is the part shown; one outside the picture is not.
  sharing->onScreenImage({pixels, 8, 2, 2, 1, 0, 1, 2});
  EXPECT_EQ(journal.take(), Events{"32 screen(2x2 1,0,1,2 stride 8 flags 6 first 170)"});
  sharing->onScreenImage({pixels, 8, 2, 2, 1, 1, 2, 2});
  EXPECT_EQ(journal.take(), Events{"32 screen(2x2 0,0,2,2 stride 8 flags 6 first 170)"});
  receive(packet(action, {7}));
  receive(damaged);
  EXPECT_TRUE(log->contains("Failed to deserialize GNPacket: unknown whiteboard action 7"));
  EXPECT_TRUE(log->contains("Failed to deserialize GNPacket: GNPacket deserialization error: wrong start MB"));
}

TEST_F(ScreenSharingControllerTest, EnginePassThroughsReachTheirSlots) {
  gn::ScreenSharingEngine::CursorRecord a{{1, 0, 0, 0, 2, 0, 0, 0}}, b{{0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}};
  sharing->onCursor({a, b});
  sharing->onPainterIdChanged(44);
  sharing->onDrawInfo({5, 6, 7, 8});
  sharing->onGNStreamStopped(9);
  EXPECT_EQ(journal.take(),
            (Events{"40 cursor(1,2,-1,3)", "33 notice(44)", "35 drawInfo(5,6,7,8)", "5 streamStopped(9)"}));
}

TEST_F(ScreenSharingControllerTest, AStartedOwnStreamPublishesThePresentersState) {
  present();
  on([](auto& s) {
    s.setWhiteboardMode();
    s.togglePause();
  });
  journal.take();
  engine->takeCalls();
  engine->takeProperties();
  sharing->onGNStreamStarted(kOwnId);
  pump();
  EXPECT_EQ(journal.take(), (Events{"10 resumed", "4 streamStarted(7)"}));
  EXPECT_EQ(engine->takeCalls(), Events{"resumeCapture"});
  auto properties = engine->takeProperties();
  tb::GNSessionStatusPkt running;
  tb::GNRemoteWhiteBoardAllowedPkt allowed;
  tb::GNWhiteBoardModePkt whiteboard;
  EXPECT_EQ(properties, (gn::fakes::NoopScreenSharingEngine::Sent{{1006, screenState(0)},
                                                                   {1005, packet(running, {1})},
                                                                   {1200, packet(allowed)},
                                                                   {1201, packet(whiteboard, {1})}}));
}

TEST_F(ScreenSharingControllerTest, PauseAndSuspendWhilePresenting) {
  on([](auto& s) { s.togglePause(); });
  EXPECT_EQ(journal.take(), Events{}) << "not presenting";
  present();
  on([](auto& s) {
    s.togglePause();
    s.togglePause();
    s.toggleSuspended();
    s.toggleSuspended();
  });
  EXPECT_EQ(journal.take(), (Events{"9 paused", "10 resumed", "11 suspended", "12 unsuspended"}));
  EXPECT_EQ(engine->takeCalls(), (Events{"suspendCapture", "resumeCapture"}));
  tb::GNSessionStatusPkt status;
  EXPECT_EQ(engine->takeProperties(),
            (gn::fakes::NoopScreenSharingEngine::Sent{{1005, packet(status, {0})}, {1005, packet(status, {1})}}));
  EXPECT_FALSE(sharing->isScreenSharingPaused());
}

TEST_F(ScreenSharingControllerTest, EnteringARoomWatchesItsPresenter) {
  attend(10, kPresents, 3);
  attend(11, kPresents, 3);
  attend(12, 0, 4);
  on([](auto& s) { s.startWatching(); });
  journal.take();
  qrv_test::ScopedCapture log;
  on([](auto& s) { s.onAttendeeSubConferenceEnter(SessionId{12}, 4); });  // not the own attendee
  on([](auto& s) { s.onAttendeeSubConferenceEnter(SessionId{kOwnId}, 4); });
  EXPECT_EQ(journal.take(), Events{}) << "nobody presents in room 4";
  on([](auto& s) { s.onAttendeeSubConferenceEnter(SessionId{kOwnId}, 3); });
  EXPECT_EQ(journal.take(), Events{"1 starting"});
  EXPECT_EQ(sharing->getPresenterId(), SessionId{10});
  EXPECT_TRUE(log->contains("ScreenSharingController::getScreenSharingPresenter = 10 room = 3"));

  struct Case {
    int32_t room;
    std::vector<SessionId> excluded;
    uint32_t presenter;
  } cases[] = {{3, {}, 10}, {3, {SessionId{10}}, 11}, {3, {SessionId{10}, SessionId{11}}, 0}, {4, {}, 0}};
  for (auto& c : cases)
    EXPECT_EQ(sharing->getScreenSharingPresenter(c.room, c.excluded), SessionId{c.presenter}) << c.room;
}

TEST_F(ScreenSharingControllerTest, WhiteboardActionsOutsideZeroToThreeAreNotSent) {
  tb::GNWhiteBoardActionPkt action;
  qrv_test::ScopedCapture log;
  on([](auto& s) {
    for (int32_t a : {0, 3, 7, -1}) s.requestWhiteboardAction(SessionId{9}, static_cast<tb::types::WhiteboardAction>(a));
  });
  EXPECT_EQ(engine->takeSent(),
            (gn::fakes::NoopScreenSharingEngine::Sent{{9, packet(action, {0})}, {9, packet(action, {3})}}));
  EXPECT_TRUE(log->contains("ScreenSharingController::requestWhiteboardAction: unknown action 7, nothing sent"));
  // The client refuses the empty id before the controller.
  bool sent = true;
  onLoop([&] { sent = client->requestWhiteboardAction(SessionId{0}, tb::types::WhiteboardAction::ClearAll); });
  EXPECT_FALSE(sent);
  EXPECT_TRUE(engine->takeSent().empty());
}

// The presenter's state is the presenter's to publish: a watcher's copy
// would overwrite it for everyone.
TEST_F(ScreenSharingControllerTest, WhiteboardPermissionIsPublishedOnlyWhilePresenting) {
  tb::GNRemoteWhiteBoardAllowedPkt allowed;
  on([](auto& s) { s.setRemoteWhiteboardAllowed(true); });
  EXPECT_TRUE(engine->takeProperties().empty());
  setMedia(kOwnId, kSharing);
  on([](auto& s) { s.setRemoteWhiteboardAllowed(true); });
  EXPECT_TRUE(engine->takeProperties().empty());
  present();
  on([](auto& s) { s.setRemoteWhiteboardAllowed(true); });
  EXPECT_EQ(engine->takeProperties(), (gn::fakes::NoopScreenSharingEngine::Sent{{1200, packet(allowed, {1})}}));
}

TEST_F(ScreenSharingControllerTest, ModesSizeAndDesktopSharingReachTheEngine) {
  on([](auto& s) {
    s.setWhiteboardMode();
    s.setScreenMode();
    s.setWhiteboardSize(1024, 768);
    s.enableDesktopSharing(true);
  });
  EXPECT_EQ(engine->takeCalls(), (Events{"setBroadcastSource(2,800,600)", "setBroadcastSource(1,800,600)",
                                         "setBroadcastSource(1,1024,768)"}));
  EXPECT_EQ(engine->takeProperties(), (gn::fakes::NoopScreenSharingEngine::Sent{{1006, screenState(1)}}));
  EXPECT_TRUE(sharing->isDesktopSharingEnabled());
}

// Nobody presenting is presenter 0, so the own attendee (whose id is not
// 0) is not the presenter and nobody counts as presenting.
TEST_F(ScreenSharingControllerTest, NobodyPresentingIsTheEmptyId) {
  EXPECT_EQ(sharing->getPresenterId(), SessionId{0});
  EXPECT_FALSE(sharing->isPresenter());
  bool stopped = true;
  on([&](auto& s) { stopped = s.stopScreenSharing(false); });
  EXPECT_FALSE(stopped);
}


// --- promotion and remote control ---

Bytes directorPacket(tb::GNPacket&& p, std::vector<int64_t> values) { return packet(p, std::move(values)); }

Bytes mouse(int64_t kind, int64_t x, int64_t y) {
  // kEventType, kButton, kFlags, kX, kY, kClickCount
  return directorPacket(tb::GNDirectorMouseEventPkt(), {kind, 0, 0, x, y, 1});
}

Bytes key(const std::string& characters, int64_t code, int64_t modifiers) {
  tb::GNDirectorKeyboardEventPkt p;
  p.setText(tb::GNDirectorKeyboardEventPkt::kCharacters, characters);
  p.setInt(tb::GNDirectorKeyboardEventPkt::kKeyDown, 1);
  p.setInt(tb::GNDirectorKeyboardEventPkt::kKeyCode, code);
  p.setInt(tb::GNDirectorKeyboardEventPkt::kModifiers, modifiers);
  return p.bytes();
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

Bytes clipboard(const std::string& text) {
  tb::GNDirectorClipboardContentPkt p;
  p.setInt(tb::GNDirectorClipboardContentPkt::kFormat, 1);
  p.setBytes(tb::GNDirectorClipboardContentPkt::kText, Bytes(text.begin(), text.end()));
  return p.bytes();
}

class RemoteControlTest : public ScreenSharingControllerTest {
 protected:
  // The bridge's answer to the last command sent.
  void answerLast(int code) {
    auto line = sentLines().back();
    size_t a = line.find(' ');
    rt("RESPONSE " + line.substr(a + 1, line.find(' ', a + 1) - a - 1) + " " + std::to_string(code));
  }
  // Presenting, with attendee 9 granted control and accepted.
  void directedByNine() {
    present();
    on([](auto& s) { s.directorPromote(SessionId{9}); });
    receive(directorPacket(tb::GNDirectorPromoteStatusPkt(), {kOwnId, 2, 9}), 9);
    journal.take();
    engine->takeSent();
    engine->takeProperties();
  }
};

TEST_F(RemoteControlTest, PromotionCommandsCarryTheirArgumentsAndTheirReplies) {
  struct Case {
    const char* label;
    bool takeControl;
    int reply;
    std::string arguments;
    Events slots;
    int32_t stateAfter;
  } cases[] = {
      {"plain, accepted", false, 0, "9 screensharing", {"15 proposalSent"}, 1},
      {"take control, accepted", true, 0, "9 screensharing mode=director,from=7", {"15 proposalSent"}, 1},
      {"refused", true, 2, "9 screensharing mode=director,from=7", {"17 proposalFailed(2)"}, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    on([&](auto& s) { s.promoteAsPresenter(SessionId{9}, c.takeControl); });
    auto line = sentLines().back();
    EXPECT_EQ(line.substr(0, 19), "BROADCAST-PROPOSAL ");
    EXPECT_EQ(line.substr(line.find(' ', 19) + 1), c.arguments);
    EXPECT_EQ(sharing->getPromotionState(), 1);
    answerLast(c.reply);
    EXPECT_EQ(journal.take(), c.slots);
    EXPECT_EQ(sharing->getPromotionState(), c.stateAfter);
  }
  // A known proposal is cancelled, or ended, with its reason.
  rt("NOTIFY-BROADCAST-PROPOSAL 9 screensharing");
  EXPECT_EQ(journal.take(), Events{"24 proposed(9)"});
  on([](auto& s) { s.cancelPresenterPromotion(); });
  EXPECT_TRUE(endsWith(sentLines().back(), " 9 screensharing Cancelled")) << sentLines().back();
  EXPECT_EQ(sentLines().back().rfind("BROADCAST-REJECT ", 0), 0u);
  EXPECT_EQ(sharing->getPromotionState(), 0);
  size_t sent = sentLines().size();
  on([](auto& s) { s.cancelPresenterPromotion(); });
  EXPECT_EQ(sentLines().size(), sent) << "nothing to cancel";
}

TEST_F(RemoteControlTest, BroadcastNotificationsReachTheirHandlers) {
  attend(9, kPresents);
  struct Case {
    const char* line;
    Events slots;
    int32_t state;
  } cases[] = {
      {"NOTIFY-BROADCAST-PROPOSAL 7 screensharing mode=director,from=9", {"23 proposal(9,7,2)"}, 2},
      {"NOTIFY-BROADCAST-REJECT 7 screensharing timeout", {}, 2},
      {"NOTIFY-BROADCAST-REJECT 7 video Timeout", {}, 2},
      {"NOTIFY-BROADCAST-REJECT 7 screensharing Timeout", {"19 ownTimeout"}, 0},
      {"NOTIFY-BROADCAST-PROPOSAL 7 screensharing mode=return", {"23 proposal(0,7,1)"}, 2},
      {"NOTIFY-BROADCAST-REJECT 7 screensharing Denied", {"3 failed(0)"}, 0},
      {"NOTIFY-BROADCAST-PROPOSAL 9 video", {}, 0},
      {"NOTIFY-BROADCAST-PROPOSAL 9 screensharing", {"24 proposed(9)"}, 2},
      {"NOTIFY-BROADCAST-REJECT 12 screensharing Cancelled", {}, 2},
      {"NOTIFY-BROADCAST-REJECT 9 screensharing Cancelled", {"20 cancelled(9)"}, 0},
      {"NOTIFY-BROADCAST-PROPOSAL 9 screensharing", {"24 proposed(9)"}, 2},
      {"NOTIFY-BROADCAST-REJECT 9 screensharing Timeout", {"18 proposalTimeout(9)"}, 0},
      {"NOTIFY-BROADCAST-PROPOSAL 9 screensharing", {"24 proposed(9)"}, 2},
      {"NOTIFY-BROADCAST-REJECT 9 screensharing Normal", {"21 ended(9)"}, 0},
      {"NOTIFY-BROADCAST-REJECT 9 screensharing Revoke", {}, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    rt(c.line);
    EXPECT_EQ(journal.take(), c.slots);
    EXPECT_EQ(sharing->getPromotionState(), c.state);
  }
  qrv_test::ScopedCapture log;
  rt("NOTIFY-BROADCAST-PROPOSAL 7 screensharing from=x,mode=director");
  EXPECT_EQ(journal.take(), Events{"23 proposal(0,7,2)"});
  bool castLogged = false;
  for (const auto& m : log->messages())
    castLogged = castLogged || m.rfind("parseBroadcastProposalParams - sessionId - Failed to cast BaseIdentity", 0) == 0;
  EXPECT_TRUE(castLogged);

  // Revoking the own presentation stops it.
  present();
  rt("NOTIFY-BROADCAST-REJECT 7 screensharing Revoke");
  EXPECT_EQ(journal.take(), (Events{"56 revoked(7)", "28 presentingStopping", "29 presentingStopped"}));
}

// The presenter takes status and input only from the attendee it granted
// control to: a status from anyone else, or input from another sender
// (also an unknown one), changes nothing.
TEST_F(RemoteControlTest, ThePresenterAcceptsOnlyTheDirectorItPromoted) {
  present();
  receive(directorPacket(tb::GNDirectorRequestPkt(), {kOwnId, 9}), 9);
  receive(directorPacket(tb::GNDirectorRequestPkt(), {12, 9}), 9);  // for another
  EXPECT_EQ(journal.take(), Events{"46 request(9,7)"});
  on([](auto& s) { s.directorPromote(SessionId{9}); });
  EXPECT_EQ(engine->takeProperties(), (gn::fakes::NoopScreenSharingEngine::Sent{
                                          {1100, directorPacket(tb::GNDirectorPromotePkt(), {9, kOwnId})}}));
  qrv_test::ScopedCapture log;
  receive(directorPacket(tb::GNDirectorPromoteStatusPkt(), {kOwnId, 2, 12}), 12);
  receive(directorPacket(tb::GNDirectorPromoteStatusPkt(), {kOwnId, 2, 12}), 9);
  receive(directorPacket(tb::GNDirectorPromoteStatusPkt(), {kOwnId, 1, 9}), 12);
  EXPECT_EQ(journal.take(), Events{});
  EXPECT_EQ(sharing->getDirectorId(), SessionId{0});
  receive(mouse(3, 1, 1), 0);
  EXPECT_EQ(journal.take(), Events{}) << "no director: an unknown sender must not pass";

  receive(directorPacket(tb::GNDirectorPromoteStatusPkt(), {kOwnId, 2, 9}), 9);
  EXPECT_EQ(journal.take(), Events{"48 director(9,9,2)"});
  EXPECT_EQ(sharing->getDirectorId(), SessionId{9});
  EXPECT_EQ(engine->takeSent(), (gn::fakes::NoopScreenSharingEngine::Sent{
                                    {0, directorPacket(tb::GNDirectorPromoteStatusPkt(), {0, 2, 9})}}))
      << "the presenter repeats the status to everyone";

  struct Case {
    const char* label;
    Bytes bytes;
    uint32_t sender;
    Events slots;
  } cases[] = {
      {"mouse from the director", mouse(1, 10, 20), 9, {"50 mouse(1,0,1,10,20,0)"}},
      {"mouse from another", mouse(1, 10, 20), 12, {}},
      {"mouse from nobody known", mouse(1, 10, 20), 0, {}},
      {"wheel", directorPacket(tb::GNDirectorScrollWheelEventPkt(), {0, -1, 0}), 9, {"51 wheel(0,-1,0)"}},
      {"wheel from another", directorPacket(tb::GNDirectorScrollWheelEventPkt(), {0, -1, 0}), 12, {}},
      {"key", key("c", 8, 16), 9, {"49 key(c,8,1,0,16)"}},
      {"key from another", key("c", 8, 16), 12, {}},
      {"status 7", directorPacket(tb::GNDirectorPromoteStatusPkt(), {kOwnId, 7, 9}), 9, {"48 director(9,9,7)"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    receive(c.bytes, c.sender);
    EXPECT_EQ(journal.take(), c.slots);
  }
  EXPECT_EQ(sharing->getDirectorId(), SessionId{9}) << "status 7 leaves the director";
  EXPECT_TRUE(log->contains("Failed to deserialize GNPacket: Director events from unauthorized source"));

  // Paused, the director's input is dropped without a word.
  on([](auto& s) { s.togglePause(); });
  journal.take();
  qrv_test::ScopedCapture quiet;
  receive(mouse(3, 5, 5), 9);
  EXPECT_EQ(journal.take(), Events{});
  EXPECT_FALSE(quiet->contains("unauthorized"));
  on([](auto& s) { s.togglePause(); });
  journal.take();

  // Ending control tells everyone.
  engine->takeSent();
  on([](auto& s) { s.directorCancelRemoteControl(SessionId{9}); });
  EXPECT_EQ(engine->takeSent(), (gn::fakes::NoopScreenSharingEngine::Sent{
                                    {0, directorPacket(tb::GNDirectorPromoteStatusPkt(), {0, 4, 9})}}));
  EXPECT_EQ(journal.take(), Events{"48 director(0,9,4)"});
  EXPECT_EQ(sharing->getDirectorId(), SessionId{0});
}

TEST_F(RemoteControlTest, ClipboardContentTravelsOnce) {
  directedByNine();
  receive(clipboard("hello"), 9);
  receive(clipboard("hello"), 9);
  receive(clipboard("other"), 12);
  EXPECT_EQ(journal.take(), Events{"52 clipboard(1,hello)"});
  // What just arrived is not sent back; an empty answer sends nothing.
  journal.clipboardFormat = 1;
  journal.clipboardText = Bytes{'h', 'e', 'l', 'l', 'o'};
  on([](auto& s) { s.directorClipboardContent(SessionId{9}); });
  EXPECT_TRUE(engine->takeSent().empty());
  journal.clipboardFormat = 0;
  journal.clipboardText = Bytes{'n', 'e', 'w'};
  on([](auto& s) { s.directorClipboardContent(SessionId{9}); });
  EXPECT_TRUE(engine->takeSent().empty());
  journal.clipboardFormat = 1;
  on([](auto& s) { s.directorClipboardContent(SessionId{9}); });
  EXPECT_EQ(engine->takeSent(), (gn::fakes::NoopScreenSharingEngine::Sent{{9, clipboard("new")}}));
}

TEST_F(RemoteControlTest, TheDirectorLearnsItsRoleAndThePresentersControl) {
  watchNine();
  // A promotion kept as the stream's property has no sender.
  receive(directorPacket(tb::GNDirectorPromotePkt(), {kOwnId, 9}), 0);
  EXPECT_EQ(journal.take(), Events{"47 promote(9,7)"});
  EXPECT_TRUE(sharing->isDirector());
  struct Case {
    const char* label;
    Bytes bytes;
    uint32_t sender;
    Events slots;
  } cases[] = {
      {"presenter takes control", directorPacket(tb::GNPresenterTakeControlPkt(), {}), 9, {"53 take"}},
      {"presenter releases it", directorPacket(tb::GNPresenterReleaseControlPkt(), {}), 9, {"54 release"}},
      {"the presenter's clipboard", clipboard("from A"), 9, {"52 clipboard(1,from A)"}},
      {"another's clipboard", clipboard("from C"), 12, {}},
      {"a cursor", directorPacket(tb::GNPresenterCursorPkt(), {}), 9, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    receive(c.bytes, c.sender);
    EXPECT_EQ(journal.take(), c.slots);
  }
  tb::GNPresenterCursorPkt cursor;
  cursor.setBytes(tb::GNPresenterCursorPkt::kImage, Bytes{1, 2});
  cursor.setInt(tb::GNPresenterCursorPkt::kParam1, 3);
  receive(cursor.bytes(), 9);
  EXPECT_EQ(journal.take(), Events{"41 cursorImage(2,3,0)"});
  // Giving control back goes to the presenter.
  on([](auto& s) { s.directorCancelRemoteControl(SessionId{9}); });
  EXPECT_EQ(engine->takeSent(), (gn::fakes::NoopScreenSharingEngine::Sent{
                                    {9, directorPacket(tb::GNDirectorPromoteStatusPkt(), {9, 4, 7})}}));
}

TEST_F(RemoteControlTest, TheCursorIsSampledEveryTwentyMillisecondsAndHandedOnInFives) {
  auto manual = std::make_unique<ManualTimer>();
  ManualTimer* cursorTimer = manual.get();
  on([&](auto& s) {
    s.setCursorTimer(std::move(manual));
    s.setCapturingEnabled(true);
  });
  present();
  EXPECT_EQ(cursorTimer->armed, std::chrono::milliseconds(20));
  auto tick = [&] { on([&](auto&) { ASSERT_TRUE(cursorTimer->expire()); }); };
  for (int i = 0; i < 4; ++i) {
    journal.cursor = {i, 10};
    tick();
  }
  EXPECT_TRUE(engine->takeCursors().empty());
  tick();
  auto batches = engine->takeCursors();
  ASSERT_EQ(batches.size(), 1u);
  auto xy = [](const gn::ScreenSharingEngine::CursorRecord& r) {
    return std::pair{r.bytes[0] | r.bytes[1] << 8, r.bytes[4] | r.bytes[5] << 8};
  };
  EXPECT_EQ(xy(batches[0][0]), (std::pair{0, 10}));
  EXPECT_EQ(xy(batches[0][4]), (std::pair{3, 10}));
  EXPECT_TRUE(engine->takeProperties().empty()) << "the cursor did not change";

  // A resynchronisation with the cursor at rest marks the first sample.
  on([](auto& s) { s.directorPromoteStatus(SessionId{0}, 4); });
  engine->takeSent();
  tick();
  batches = engine->takeCursors();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(xy(batches[0][0]), (std::pair{65535, 65535}));
  EXPECT_EQ(xy(batches[0][1]), (std::pair{3, 10}));
  tb::GNPresenterCursorPkt image;
  image.setBytes(tb::GNPresenterCursorPkt::kImage, Bytes{1, 2, 3});
  image.setInt(tb::GNPresenterCursorPkt::kParam1, 4);
  image.setInt(tb::GNPresenterCursorPkt::kParam2, 5);
  EXPECT_EQ(engine->takeProperties(), (gn::fakes::NoopScreenSharingEngine::Sent{{1106, image.bytes()}}));
  // A change sends the image without a batch.
  journal.cursorChanged = true;
  tick();
  EXPECT_EQ(engine->takeProperties().size(), 1u);
  EXPECT_TRUE(engine->takeCursors().empty());
  on([](auto& s) { s.stopCursorTracking(); });
  EXPECT_FALSE(cursorTimer->expire());
}

TEST_F(RemoteControlTest, ThePointerIsFollowedOnlyWhileCapturingIsOn) {
  auto manual = std::make_unique<ManualTimer>();
  ManualTimer* cursorTimer = manual.get();
  on([&](auto& s) { s.setCursorTimer(std::move(manual)); });
  // Presenting with capturing off (a board): no timer.
  present();
  EXPECT_FALSE(cursorTimer->expire());
  // On while presenting (the board became a screen): followed from now on.
  on([](auto& s) { s.setCapturingEnabled(true); });
  auto tick = [&] { on([&](auto&) { ASSERT_TRUE(cursorTimer->expire()); }); };
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(engine->takeCursors().size(), 1u);
  // Off again: the samples stop reaching the engine.
  on([](auto& s) { s.setCapturingEnabled(false); });
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_TRUE(engine->takeCursors().empty());
  EXPECT_TRUE(engine->takeProperties().empty());
}

}  // namespace screen_sharing_controller_test
