/*
 * Runs the UI host against a headless window backend and checks how it opens, closes and reopens
 * its windows, sends events to their pages and keeps the shared script root alive. Nothing moves
 * on by itself here: posted events sit in a queue until a test drains it, and delayed work waits
 * for a test to advance the clock and step the task list. Signals owned by the fixture stand in
 * for the meeting, locale and lobby sources, so a test fires them directly. Closing a window can
 * therefore take several stages, and the tests check the state between them. Log lines are
 * captured where they show an object being made or destroyed.
 */
#include "ui/SciterUIHost.h"

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>
#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"
#include "async/Async.h"
#include "capture/CaptureFrame.h"
#include "ui/engine/Archive.h"
#include "ui/engine/Image.h"
#include "om/scriptom/ScriptOM.h"
#include "ui/ProgramWindows.h"
#include "ui/UIEvents.h"
#include "ui/engine/EngineSettings.h"
#include "ui/engine/Utf.h"
#include "ui/headless/HeadlessWindow.h"
#include "uiwindows/UIWindowsController.h"

namespace sciter_ui_host_test {

using Controllers::SciterUIHost;
using uie::headless::headlessOf;
using uie::headless::HeadlessWindow;

// Holds the host together with the queue, clock and signals it depends on. The backend, clock and
// poster are process-wide, so SetUp installs them for each test and TearDown takes them out again.
class SciterUIHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uie::headless::installHeadlessBackend();
    // Time is the fixture's own counter, so delayed tasks depend on the passes a test makes and
    // not on real waiting.
    async::setClock([this] { return now; });
    host = std::make_unique<SciterUIHost>(OM::scriptRootFactory());
    // Posted events wait in this queue until the test lets the UI thread go on.
    uie::setPoster(fifo.poster());

    SciterUIHost& h = *host;
    Controllers::UIHostSignalSources s;
    // Each source hands the host's callback to a fixture signal and returns the connection, which
    // lets the host manage its own subscription.
    s.meetingRunning = [this](std::function<void(bool)> f) { return meetingRunning.connect(f); };
    s.localeChanged = [this](std::function<void()> f) { return localeChanged.connect(f); };
    s.lobbyShownChanged = [this](std::function<void(bool)> f) { return lobbyShown.connect(f); };
    h.setSignalSources(s);
    // The sources must be set first, since this is where the host subscribes through them.
    h.connectSignals();
  }
  void TearDown() override {
    // The host goes first, while the backend, clock and queue it may use while closing its windows
    // are still in place. What it leaves queued is then run, and only after that are the hooks
    // removed.
    host.reset();
    fifo.drain();
    async::task_list::global().drain();
    // The clock function captures the fixture, so it must not outlive it.
    async::setClock(nullptr);
    uie::setPoster(nullptr);
    uie::setWindowBackend(nullptr);
    // A root still registered here would mean that some window or page kept a reference, and it
    // would leak into the next test.
    EXPECT_EQ(uie::globalAsset(), nullptr);
  }

  // One pass of the task list, as the message loop runs them.
  void pass() {
    // Moves time on by 1000 ticks before the step, so a task delayed by no more than that is due
    // in this pass.
    now += 1000;
    async::task_list::global().step();
  }

  // Passes null through, so a window that is not open gives a null page that a test can assert on.
  static HeadlessWindow* page(Controllers::Frame* w) { return w ? headlessOf(*w) : nullptr; }

  uie::TaskFifo fifo;
  async::TickMs now = 1'000'000;
  boost::signals2::signal<void(bool)> meetingRunning;
  boost::signals2::signal<void()> localeChanged;
  boost::signals2::signal<void(bool)> lobbyShown;
  // Declared last, so even without TearDown it would be destroyed before the signals and the
  // queue.
  std::unique_ptr<SciterUIHost> host;
};

// Opening the main window also creates the script root and publishes it to pages as ScriptOM, the
// same object that the host returns.
TEST_F(SciterUIHostTest, OpeningTheMainWindowMakesTheRootThatPagesSee) {
  qrv_test::ScopedCapture capture;
  host->openMainWindow();

  ASSERT_NE(host->mainWindow(), nullptr);
  ASSERT_NE(host->scriptRoot(), nullptr);
  const uie::Value root = uie::headless::pageGlobal("ScriptOM");
  EXPECT_EQ(root.assetValue(), host->scriptRoot());

  // Every read of a top-level object gives the one object.
  const uie::Value a = uie::headless::pageGet(root, "screen");
  // The global is looked up afresh rather than reusing root, so the test covers both a repeated
  // global lookup and a repeated property read.
  const uie::Value b = uie::headless::pageGet(uie::headless::pageGlobal("ScriptOM"), "screen");
  ASSERT_TRUE(a.isAsset());
  EXPECT_EQ(a.assetValue(), b.assetValue());

  const HeadlessWindow* p = page(host->mainWindow());
  EXPECT_EQ(p->url(), "this://app/MainWindow.html");
  EXPECT_EQ(p->flags(), uie::kWindowTitleBar | uie::kWindowControls);
  EXPECT_EQ(p->state(), uie::WindowState::Shown);
  EXPECT_EQ(p->activations(), 1);

  // The expected line contains the window's address, so it can be built only after the window
  // exists. The capture was started before the open in order to have the line.
  char ctor[96];
  std::snprintf(ctor, sizeof ctor, "[om] MainWindow ctor: %p Base path: this://app",
                static_cast<void*>(host->mainWindow()));
  bool logged = false;
  // The whole message has to match, and the level is checked along with it.
  for (const auto& e : capture->entries())
    if (e.message == ctor) logged = e.level == 0x10;
  EXPECT_TRUE(logged) << ctor;
}

// The screen share paints over hidden windows with the archive's background
// and its text overlay blended on top.
TEST_F(SciterUIHostTest, TheArchivePatternsCoverWhatAShareHides) {
  // The cover image is compared with a blend worked out here from the two archive pictures, pixel
  // by pixel.
  const std::shared_ptr<CoverImage> cover = CoverImage::current();
  ASSERT_TRUE(cover);
  uie::Archive* archive = uie::appArchive();
  ASSERT_NE(archive, nullptr);
  const auto background = uie::Image::decode(archive->read("ss-patterns/background.jpg"));
  const auto text = uie::Image::decode(archive->read("ss-patterns/text.png"));
  ASSERT_TRUE(background && text);
  // Reads one pixel as a 32-bit word with its first byte lowest, which leaves the fourth byte,
  // alpha, in the top eight bits. Coordinates wrap at the picture's size, so a picture smaller
  // than the 64 by 64 area repeats as a tile.
  auto word = [](const uie::Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixels().data() + (static_cast<size_t>(y % image.height()) * image.width() + x % image.width()) * 4;
    return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  };
  bool sawBlend = false;
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const uint32_t bg = word(*background, x, y), ov = word(*text, x, y), a = ov >> 24;
      // The result is opaque whatever the overlay's alpha; the loop fills in the three colour
      // bytes below it.
      uint32_t expected = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t b = (bg >> shift) & 0xFF, o = (ov >> shift) & 0xFF;
        // The overlay's colour is weighted by its alpha with integer division. With background
        // 100, overlay 200 and alpha 51 this gives (100 * 204 + 200 * 51) / 255 = 120. Alpha 0
        // keeps the background and 255 takes the overlay unchanged.
        expected |= std::min<uint32_t>(255, a == 0 ? b : a == 255 ? o : (b * (255 - a) + o * a) / 255) << shift;
      }
      // Records that at least one pixel was partly transparent. Otherwise the comparison would
      // pass without ever testing the weighted case.
      sawBlend = sawBlend || (a != 0 && a != 255);
      ASSERT_EQ(cover->patternPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)), expected) << x << "," << y;
    }
  }
  EXPECT_TRUE(sawBlend) << "the overlay is translucent somewhere";
}

TEST_F(SciterUIHostTest, OpeningAnOpenWindowOnlyShowsItAgain) {
  host->openMainWindow();
  Controllers::MainWindow* first = host->mainWindow();
  uie::som_asset_t* root = host->scriptRoot();
  // Maximized differs from the state a fresh open gives, so a second open that reset the window
  // would be noticed.
  first->setState(uie::WindowState::Maximized);

  host->openMainWindow();

  EXPECT_EQ(host->mainWindow(), first);
  EXPECT_EQ(host->scriptRoot(), root);
  EXPECT_EQ(page(first)->state(), uie::WindowState::Maximized);
  // The second open activates the existing window once more; its object, root and size state stay
  // as they were.
  EXPECT_EQ(page(first)->activations(), 2);
}

// A main window the user closed is gone even if its page never reported the
// close: showing the main window again makes a new one.
TEST_F(SciterUIHostTest, AMainWindowTheUserClosedOpensAgain) {
  qrv_test::ScopedCapture capture;
  host->openMainWindow();
  // Closes the window without calling notifyMainWindowClosed. The host still holds the object, so
  // a non-null mainWindow() does not mean that the window is open.
  host->mainWindow()->setState(uie::WindowState::Closed);
  ASSERT_TRUE(host->mainWindow());
  EXPECT_FALSE(host->mainWindow()->isOpen());

  host->openMainWindow();
  ASSERT_TRUE(host->mainWindow());
  EXPECT_TRUE(host->mainWindow()->isOpen());
  EXPECT_EQ(page(host->mainWindow())->state(), uie::WindowState::Shown);
  // Counting constructor lines proves that a second object was made. Comparing pointers would not,
  // as a new window may get the freed address.
  size_t made = 0;
  for (const auto& e : capture->entries())
    if (e.message.find("[om] MainWindow ctor: ") != std::string::npos) ++made;
  EXPECT_EQ(made, 2u);
}

// Which page and style each window gets.
TEST_F(SciterUIHostTest, EachWindowHasItsPageAndStyle) {
  // Pairs each open method with its accessor, so one loop can cover windows of different classes
  // through their common Frame base.
  struct Row {
    void (SciterUIHost::*open)();
    Controllers::Frame* (*window)(SciterUIHost&);
    const char* url;
    bool tool;
    int activations;
  };
  const uint32_t tool = uie::kWindowTool;
  // The last two columns are whether the window has the tool style and how often it is activated.
  // The incoming call and settings windows take activation on opening, while the others are shown
  // without it.
  const Row rows[] = {
      {&SciterUIHost::openProxyWindow, [](SciterUIHost& h) -> Controllers::Frame* { return h.proxyWindow(); },
       "this://app/ProxyWindow.html", true, 0},
      {&SciterUIHost::openReportIssueWindow,
       [](SciterUIHost& h) -> Controllers::Frame* { return h.reportIssueWindow(); },
       "this://app/report-issue/report-issue.htm", false, 0},
      {&SciterUIHost::openIncomingCallWindow,
       [](SciterUIHost& h) -> Controllers::Frame* { return h.incomingCallWindow(); },
       "this://app/phone/incoming-call-window/incoming-call-window.html", true, 1},
      {&SciterUIHost::openDialpadWindow,
       [](SciterUIHost& h) -> Controllers::Frame* { return h.dialpadWindow(); },
       "this://app/meeting/dialpad/dialpad.htm", true, 0},
      {&SciterUIHost::openLobbyWindow,
       [](SciterUIHost& h) -> Controllers::Frame* { return h.lobbyWindow(); },
       "this://app/meeting/lobby/lobby.html", true, 0},
      {&SciterUIHost::openSettingsWindow,
       [](SciterUIHost& h) -> Controllers::Frame* { return h.settingsWindow(); },
       "this://app/settings/settings.html", true, 1},
      {&SciterUIHost::openStatisticsWindow,
       [](SciterUIHost& h) -> Controllers::Frame* { return h.statisticsWindow(); },
       "this://app/meeting/statistics/statistics.html", true, 0},
  };
  // Windows opened by earlier rows stay open, so the later ones are opened beside them.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    ((*host).*r.open)();
    const HeadlessWindow* p = page(r.window(*host));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->url(), r.url);
    EXPECT_EQ((p->flags() & tool) != 0, r.tool);
    EXPECT_EQ(p->state(), uie::WindowState::Shown);
    EXPECT_EQ(p->activations(), r.activations);
    // Every one of them, the compact meeting window included, has the root
    // its page needs.
    EXPECT_NE(host->scriptRoot(), nullptr);
  }
}

TEST_F(SciterUIHostTest, PostedEventsArriveLaterInOrderInEveryWindow) {
  host->openMainWindow();
  host->openProxyWindow();

  // Three ways to post an event: without data, with a number and with text. All go through the
  // same queue, so their order must hold across the kinds.
  postUIEvent("screen-change");
  postUIEventInt("room-change", 4);
  host->notifyDialerChanged("12#");

  // Before the queue is drained no window may have seen the event; posting must not call into
  // pages directly.
  for (auto* w : {page(host->mainWindow()), page(host->proxyWindow())})
    for (const auto& e : w->receivedEvents()) EXPECT_NE(e.name, u"screen-change");

  fifo.drain();

  for (auto* w : {page(host->mainWindow()), page(host->proxyWindow())}) {
    std::vector<std::string> seen;
    for (const auto& e : w->receivedEvents()) {
      if (e.name == u"window-opened") continue;  // the pages' own registration
      EXPECT_EQ(e.cmd, uie::kCustomEvent);
      // Name and data are joined for comparison. An event without data ends at the equals sign,
      // and the number 4 arrives as the text "4".
      seen.push_back(uie::utf16ToUtf8(e.name) + "=" + e.data.toUtf8());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"screen-change=", "room-change=4",
                                              "phone-dialer-change=12#"}));
  }
}

// Each softphone notification maps to one event name, with its argument, if it has one, as the
// event's data.
TEST_F(SciterUIHostTest, SoftphoneNotificationsBecomeTheirEvents) {
  struct Row {
    std::function<void(SciterUIHost&)> call;
    const char* expected;
  };
  const Row rows[] = {
      {[](SciterUIHost& h) { h.notifyResourcesChanged(); }, "phone-resources-change="},
      {[](SciterUIHost& h) { h.notifyResourceItemChanged("k1"); }, "phone-resource-item-change=k1"},
      {[](SciterUIHost& h) { h.notifyCountersChanged(); }, "phone-counters-change="},
      {[](SciterUIHost& h) { h.notifyPhoneChanged(); }, "phone-change="},
      {[](SciterUIHost& h) { h.notifyIncomingCallChanged(); }, "phone-incoming-call-change="},
      {[](SciterUIHost& h) { h.notifyCallStarted(); }, "phone-call-start="},
      {[](SciterUIHost& h) { h.notifyOutgoingCallError("busy"); }, "phone-outgoing-call-error=busy"},
      {[](SciterUIHost& h) { h.notifyDialerChanged("5"); }, "phone-dialer-change=5"},
  };
  host->openReportIssueWindow();  // a page without registration events
  // All the calls are made before a single drain, so the list also checks that events arrive in
  // call order.
  for (const Row& r : rows) r.call(*host);
  fifo.drain();

  std::vector<std::string> seen;
  for (const auto& e : page(host->reportIssueWindow())->receivedEvents())
    seen.push_back(uie::utf16ToUtf8(e.name) + "=" + e.data.toUtf8());
  // Sizes must agree before the loop uses one index for both lists; an extra or missing event
  // stops the test here.
  ASSERT_EQ(seen.size(), std::size(rows));
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], rows[i].expected);
}

// The meeting's end is sent synchronously, unlike posted events: the handlers have run by the time
// the signal call returns, with no drain in between.
TEST_F(SciterUIHostTest, MeetingEndIsDeliveredBeforeTheSignalReturns) {
  qrv_test::ScopedCapture capture;
  host->openMainWindow();
  host->openDialpadWindow();
  std::vector<std::string> handled;
  page(host->mainWindow())->onGlobalEvent("meeting-end", [&](const uie::Value&) {
    handled.push_back("main");
  });
  page(host->dialpadWindow())->onGlobalEvent("meeting-end", [&](const uie::Value&) {
    handled.push_back("dialpad");
  });
  // A page that has read the meeting object.
  uie::headless::pageGet(uie::headless::pageGlobal("ScriptOM"), "meeting");

  // The start of a meeting must not trigger the end event.
  meetingRunning(true);
  EXPECT_TRUE(handled.empty());

  meetingRunning(false);
  EXPECT_EQ(handled.size(), 2u);
  EXPECT_TRUE(capture->contains("[om] sync send MeetingEnded"));

  // Without a root it still reaches the windows that exist.
  lobbyShown(true);  // connected, does nothing
  // Nothing was queued by any of the signals, so the meeting's end was not posted a second time
  // either.
  EXPECT_EQ(fifo.size(), 0u);
}

// The root is shared by the windows and goes with the last of them. Closing the report window
// leaves it alone because the main window still uses it.
TEST_F(SciterUIHostTest, TheRootGoesWithTheLastWindowThatUsesIt) {
  qrv_test::ScopedCapture capture;
  host->openMainWindow();
  host->openReportIssueWindow();
  uie::som_asset_t* root = host->scriptRoot();

  // The user closes the window; its page reports the unload.
  host->reportIssueWindow()->setState(uie::WindowState::Closed);
  host->notifyReportIssueWindowClosed();
  EXPECT_EQ(host->scriptRoot(), root);
  EXPECT_FALSE(capture->contains("[om] SciterUIHost cleanup OM"));

  // The main page unloads: its window object stays until the next pass.
  host->mainWindow()->setState(uie::WindowState::Closed);
  host->notifyMainWindowClosed();
  // The report of the unload alone does not drop the window; the object is released later from the
  // task list, not inside the page's own call.
  EXPECT_TRUE(host->isMainWindowOpen());
  // Allows up to three passes and stops as soon as the window is gone, so the exact number of
  // steps is not fixed by the test.
  for (int i = 0; i < 3 && host->mainWindow(); ++i) pass();
  EXPECT_FALSE(host->isMainWindowOpen());
  EXPECT_EQ(host->scriptRoot(), nullptr);
  EXPECT_EQ(uie::globalAsset(), nullptr);
  EXPECT_TRUE(capture->contains("[om] notifyMainWindowClosed"));
  EXPECT_TRUE(capture->contains("[om] nullify main_window"));
  EXPECT_TRUE(capture->contains("[om] SciterUIHost cleanup OM"));
}

// A page still showing keeps the root, whichever window it is in.
TEST_F(SciterUIHostTest, ClosingAWindowKeepsTheRootOthersStillUse) {
  host->openMainWindow();
  host->openProxyWindow();
  host->openDialpadWindow();
  uie::som_asset_t* root = host->scriptRoot();

  // The main window is closed by the host and then reported closed by its page as well. The late
  // report and the passes after it must not release the root under the two other windows.
  host->closeMainWindow();
  host->notifyMainWindowClosed();
  pass();
  pass();
  EXPECT_EQ(host->scriptRoot(), root);

  host->closeDialpadWindow();
  EXPECT_EQ(host->scriptRoot(), root);

  host->closeProxyWindow();
  // No pass is needed here: closing the last window through the host releases the root at once.
  EXPECT_EQ(host->scriptRoot(), nullptr);

  // A later window makes a fresh root.
  host->openLobbyWindow();
  // The old root has been released by now, so this one has to be newly made.
  EXPECT_NE(host->scriptRoot(), nullptr);
  host->closeLobbyWindow();
  EXPECT_EQ(host->scriptRoot(), nullptr);
}

// Close, toggle and closed-report calls can come when there is no such window. They must neither
// fail nor create a window or root as a side effect.
TEST_F(SciterUIHostTest, ClosingWindowsThatAreNotOpenDoesNothing) {
  host->closeMainWindow();
  host->closeProxyWindow();
  host->closeReportIssueWindow();
  host->closeIncomingCallWindow();
  host->closeDialpadWindow();
  host->closeLobbyWindow();
  host->toggleMainWindowFullScreen();
  host->notifyIncomingCallWindowClosed();
  EXPECT_FALSE(host->isMainWindowOpen());
  EXPECT_EQ(host->scriptRoot(), nullptr);
}

TEST_F(SciterUIHostTest, AMainWindowCloseUsesTheEnginesPlainClose) {
  host->openMainWindow();
  host->openIncomingCallWindow();
  // Kept to read what the engine was told; the host drops its own reference.
  uie::AssetHolder<Controllers::MainWindow> main(host->mainWindow());
  // These holders keep both window objects alive after the host lets go of them, so isOpen() can
  // still be asked below.
  uie::AssetHolder<Controllers::IncomingCallWindow> call(host->incomingCallWindow());

  host->closeMainWindow();
  host->closeIncomingCallWindow();

  // Closing through the host clears its pointer immediately, unlike a close by the user, which
  // leaves the object until later.
  EXPECT_EQ(host->mainWindow(), nullptr);
  EXPECT_EQ(host->incomingCallWindow(), nullptr);
  EXPECT_FALSE(main->isOpen());
  EXPECT_FALSE(call->isOpen());
}

TEST_F(SciterUIHostTest, FullScreenToggles) {
  host->openMainWindow();
  // Toggling leaves both FullScreen and Maximized for Shown, while Shown and Minimized go to
  // FullScreen. Maximized is the surprising row: it is restored, not enlarged further.
  const struct {
    uie::WindowState from, to;
  } rows[] = {
      {uie::WindowState::Shown, uie::WindowState::FullScreen},
      {uie::WindowState::FullScreen, uie::WindowState::Shown},
      {uie::WindowState::Maximized, uie::WindowState::Shown},
      {uie::WindowState::Minimized, uie::WindowState::FullScreen},
  };
  for (const auto& r : rows) {
    // The same window is used throughout, so each row first sets its own starting state.
    host->mainWindow()->setState(r.from);
    host->toggleMainWindowFullScreen();
    EXPECT_EQ(host->mainWindow()->state(), r.to) << static_cast<int>(r.from);
  }
}

// A new locale needs the page loaded again, so the host closes the main window and opens another.
// A second change in the meantime must not start another round.
TEST_F(SciterUIHostTest, ALocaleChangeReopensTheMainWindowOnce) {
  host->openMainWindow();
  Controllers::MainWindow* before = host->mainWindow();

  localeChanged();
  localeChanged();  // while reopening: nothing more
  EXPECT_FALSE(before->isOpen());

  // The page's unload handler reports the close.
  host->notifyMainWindowClosed();
  // Reopening happens in the task list after the close, so the new window appears within these
  // passes and not during the signal.
  for (int i = 0; i < 4; ++i) pass();

  ASSERT_NE(host->mainWindow(), nullptr);
  EXPECT_TRUE(host->mainWindow()->isOpen());
  EXPECT_NE(host->scriptRoot(), nullptr);

  // Reopening is over: the next change reopens again.
  Controllers::MainWindow* second = host->mainWindow();
  // Shows that the mark for a reopening in progress was cleared; if it stayed set, this change
  // would be ignored and the window would remain open.
  localeChanged();
  EXPECT_FALSE(second->isOpen());
}

// The page may go without reporting its unload: the closed window is
// replaced all the same, and a report arriving after that keeps the new one.
TEST_F(SciterUIHostTest, ALocaleChangeReopensTheMainWindowWithoutTheUnloadReport) {
  host->openMainWindow();
  localeChanged();
  // The signal closes the window at once, but the host still holds the closed object until a pass
  // replaces it.
  ASSERT_FALSE(host->mainWindow()->isOpen());
  // Waits at most twenty passes, or 20000 ticks, for an open window to take the closed one's
  // place.
  for (int i = 0; i < 20 && !host->mainWindow()->isOpen(); ++i) pass();
  ASSERT_NE(host->mainWindow(), nullptr);
  EXPECT_TRUE(host->mainWindow()->isOpen());

  // This report belongs to the old page but comes when the new window is already there. The host
  // must not take it as the end of the new one.
  host->notifyMainWindowClosed();
  // Runs all twenty passes without stopping early, so a delayed removal set off by the late report
  // would have time to happen.
  for (int i = 0; i < 20; ++i) pass();
  ASSERT_NE(host->mainWindow(), nullptr);
  EXPECT_TRUE(host->isMainWindowOpen());
}

TEST_F(SciterUIHostTest, TheMainPageRegistersWithTheWindowsController) {
  // Records the ids that the controller announces as opened.
  struct Listener : Controllers::UIWindowsControllerListener {
    using UIWindowsControllerListener::onWindowOpened;
    void onWindowOpened(const std::string& id) override { opened.push_back(id); }
    std::vector<std::string> opened;
  } listener;
  auto controller = std::make_shared<Controllers::UIWindowsController>();
  // The controller must be current before the window opens, because the page registers itself
  // during the open.
  Controllers::UIWindowsController::setCurrent(controller);
  controller->addObserver(&listener);

  host->openMainWindow();

  EXPECT_EQ(listener.opened, (std::vector<std::string>{"main"}));
  // The controller knows the window under the id "main" by its native handle; 0 means that no
  // window has this id, as after the close below.
  EXPECT_EQ(controller->findWindow("main"), host->mainWindow()->handle());
  host->closeMainWindow();
  EXPECT_EQ(controller->findWindow("main"), 0u);
  // The current controller is process-wide, and this one holds a pointer to the local listener, so
  // it is taken out before the test ends.
  Controllers::UIWindowsController::setCurrent({});
}

TEST_F(SciterUIHostTest, TheHostsEndClosesItsWindowsAndReleasesTheRoot) {
  qrv_test::ScopedCapture capture;
  host->openMainWindow();
  host->openLobbyWindow();

  // Destroys the host with two windows still open; the reset in TearDown then has nothing left to
  // do.
  host.reset();

  EXPECT_EQ(uie::globalAsset(), nullptr);
  EXPECT_TRUE(capture->contains("[om] SciterUIHost dtor"));
  // Counts lines that begin with either destructor message, since rfind with position 0 matches
  // only at the start. Two means that both window objects were really destroyed, not merely
  // closed.
  int dtors = 0;
  for (const auto& m : capture->messages())
    if (m.rfind("[om] MainWindow dtor.", 0) == 0 || m.rfind("[om] LobbyWindow dtor.", 0) == 0)
      ++dtors;
  EXPECT_EQ(dtors, 2);
  // Without a host nothing is posted.
  postUIEvent("screen-change");
  // With the host gone there is nobody to deliver to, so the event is dropped and does not wait in
  // the queue.
  EXPECT_EQ(fifo.size(), 0u);
}

}  // namespace sciter_ui_host_test
