// The windows over a shared monitor: when they are shown, the frames the
// controller takes from the capture and what it tells the pages of them,
// pictures of the shared screen, and how the windows are ordered and take
// the mouse and the keyboard as whiteboard tools are picked.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "application/MessageWindow.h"
#include "application/TBService.h"
#include "capture/CaptureFrame.h"
#include "capture/tests/NullScreenCapture.h"
#include "libglintor/WhiteBoardPainter.h"
#include "meeting/screensharing/ShareWindowsController.h"
#include "meeting/screensharing/WhiteboardController.h"
#include "platform/Platform.h"
#include "preferences/Preferences.h"
#include "uiwindows/UIWindowsController.h"
#include "qrv_test/UiLoop.h"

namespace qrv_test {
namespace {

using Meeting::ShareWindowsController;
using Snapshot = Meeting::IWhiteboardSnapshotProvider::WhiteboardSnapshot;

// Stands in for the platform layer and writes each call down as text, in order, so a test can
// compare a whole sequence or count by prefix. The list grows until a test clears it.
class WindowLog : public Platform {
 public:
  void arrangeShareWindows(const ShareWindowHandles& w, bool reset) override {
    calls.push_back(reset ? "arrange reset" : "arrange");
    last = w;
  }
  void setClickThrough(uintptr_t w, bool on) override {
    calls.push_back("click-through " + std::to_string(w) + (on ? " on" : " off"));
  }
  void focusWindow(uintptr_t w) override { calls.push_back("focus " + std::to_string(w)); }
  void keepAbove(uintptr_t w) override { calls.push_back("above " + std::to_string(w)); }
  // Matches the start of each entry, not the whole of it: "above 33" would also count "above 330",
  // so the window numbers in a test must not be prefixes of one another.
  int count(const std::string& prefix) const {
    return int(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  std::vector<std::string> calls;
  // Holds the handles and area of the latest arrange call only; each new layout overwrites it.
  ShareWindowHandles last;
};

// Counts registrations without keeping the listener, so no frame arrives by itself: the tests call
// onFrame directly and decide when each one comes.
class ListenerCapture : public capture_test::NullScreenCapture {
 public:
  void addListener(tb::capture::ScreenCaptureListener*) override { ++adds; }
  void removeListener(tb::capture::ScreenCaptureListener*) override { ++removes; }
  void addIgnoredWindow(WindowHandle w) override { ignored.push_back(w); }
  int adds = 0, removes = 0;
  std::vector<WindowHandle> ignored;
};

// Shared by the whole process and not set back between tests, so a test should move it forward and
// reason in differences, not in absolute times.
int64_t clockMs = 100000;
int64_t testClock() { return clockMs; }

class ShareWindowsControllerTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    // Read before the fake goes in, because the service is process-wide and TearDown puts this one
    // back; in the other order the fake would be saved as the previous capture.
    previousCapture = TBService::instance().screenCapture();
    TBService::instance().setScreenCapture(capture);
    windows->setPlatform(&platform);
    windows->setClock(&testClock);
    windows->start(nullptr, board);
  }
  void TearDown() override {
    windows->stop();
    TBService::instance().setScreenCapture(previousCapture);
    MeetingFixture::TearDown();
  }
  // Counts since the events were last cleared, so the expected numbers in a test add up from step
  // to step.
  int windowEvents() const { return int(std::count(events.begin(), events.end(), "share-windows-change")); }
  // Runs the main loop for a while. Notices and pictures that follow from onFrame are checked only
  // after this.
  void drain() { qrv_test::drainLoop(nullptr, 100); }
  // The frame points into the caller's buffer, which must outlive it and not be resized meanwhile.
  // Bytes hold their own index modulo 256; the buffers here are at most 40 bytes, so each value is
  // unique and a wrong row offset shows. The right and bottom edges are w and h themselves, not
  // moved by left: left 1 and width 4 give the area 1, 0, 4, 2.
  static CaptureFrame frame(std::vector<uint8_t>& pixels, int32_t w, int32_t h, int32_t stride, int32_t left = 0) {
    pixels.assign(static_cast<size_t>(stride) * h, 0);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
    CaptureFrame f;
    f.data = pixels.data();
    f.width = w;
    f.height = h;
    f.stride = stride;
    f.left = left;
    f.right = w;
    f.bottom = h;
    return f;
  }

  Application::MessageWindow window;
  std::shared_ptr<ListenerCapture> capture = std::make_shared<ListenerCapture>();
  std::shared_ptr<tb::capture::ScreenCapture> previousCapture;
  // Declared before the controller that is given its address, so it is destroyed after it.
  WindowLog platform;
  std::shared_ptr<Meeting::WhiteboardController> board = std::make_shared<Meeting::WhiteboardController>(nullptr);
  std::shared_ptr<ShareWindowsController> windows = std::make_shared<ShareWindowsController>();
};

TEST_F(ShareWindowsControllerTest, ShownOnlyWithTheDefaultCaptureMethod) {
  Application::App::getPreferences()->screen_sharing.capture_method = "legacy";
  windows->show(1);
  EXPECT_FALSE(windows->state().shareWindowsShown);
  EXPECT_EQ(windowEvents(), 0);
  EXPECT_EQ(capture->adds, 0);

  Application::App::getPreferences()->screen_sharing.capture_method = "default";
  windows->show(1);
  windows->show(1);
  EXPECT_TRUE(windows->state().shareWindowsShown);
  EXPECT_EQ(windows->state().shareWindowsMonitorIdx, 1);
  EXPECT_EQ(windowEvents(), 1) << "the same monitor again tells nothing";
  // A negative index counts as another monitor, not as a request to hide: it is stored as given
  // and announced.
  windows->show(-1);
  EXPECT_EQ(windows->state().shareWindowsMonitorIdx, -1);
  EXPECT_EQ(windowEvents(), 2);
  EXPECT_EQ(capture->adds, 1) << "another monitor keeps the one capture listener";

  windows->hide();
  windows->hide();
  EXPECT_FALSE(windows->state().shareWindowsShown);
  EXPECT_EQ(capture->removes, 1);
  EXPECT_EQ(windowEvents(), 3);

  // Stopping in whiteboard mode clears the whiteboard window and says so.
  windows->setWhiteboardWindowShown(true);
  EXPECT_EQ(windowEvents(), 4);
  // The share windows are already hidden here, so the fifth event can only come from the
  // whiteboard flag.
  windows->stop();
  EXPECT_FALSE(windows->state().whiteboardWindowShown);
  EXPECT_EQ(windowEvents(), 5);
  EXPECT_EQ(platform.calls.back(), "arrange reset");
}

TEST_F(ShareWindowsControllerTest, OneFrameASecondAndAreaNotices) {
  windows->show(0);
  // Showing the windows sends an event of its own; dropping it lets the counts below start at
  // zero.
  events.clear();
  // Right after show the first frame offered is taken.
  EXPECT_TRUE(windows->wantsFrame());
  std::vector<uint8_t> pixels;
  CaptureFrame f = frame(pixels, 4, 2, 16, 1);
  windows->onFrame(&f, 0);
  EXPECT_FALSE(windows->wantsFrame());
  // The limit is strict: with a frame taken at 100000, one is refused at 101000 and wanted at
  // 101001.
  clockMs += 1000;
  EXPECT_FALSE(windows->wantsFrame()) << "not before a second has passed";
  clockMs += 1;
  EXPECT_TRUE(windows->wantsFrame());
  // The clock is 64-bit: a process up for more than 24.8 days still gates.
  clockMs += int64_t{1} << 32;
  // Were this time kept in 32 bits, it would lie 2^32 ms behind the clock, far over the one-second
  // limit, and the gate would stay open.
  windows->onFrame(&f, 0);
  EXPECT_FALSE(windows->wantsFrame());

  drain();
  EXPECT_EQ(windowEvents(), 1) << "the area changed once";
  const auto area = windows->state().shareWindowsArea;
  EXPECT_EQ(area, (ShareWindowsController::Area{1, 0, 4, 2}));
  // The windows are laid out over the new area.
  EXPECT_EQ((std::vector<int32_t>{platform.last.left, platform.last.top, platform.last.right, platform.last.bottom}),
            (std::vector<int32_t>{1, 0, 4, 2}));
  windows->onFrame(&f, 0);
  drain();
  EXPECT_EQ(windowEvents(), 1) << "the same area tells nothing";
  windows->onFrame(nullptr, 0);

  // A picture is wanted: the next frame is taken whatever the time.
  windows->createWhiteboardSnapshot();
  EXPECT_TRUE(windows->wantsFrame());
  windows->hide();
  EXPECT_EQ(platform.last.right, 0) << "hidden windows are placed nowhere";
}

TEST_F(ShareWindowsControllerTest, PictureRowsAreCopiedWithoutTheStridePadding) {
  struct Case {
    const char* label;
    int32_t width, height, stride;
  };
  // Three pixels make 12 bytes. With a stride of 20, row 1 is read from byte 20 but lands at byte
  // 12. With a stride of 8, only 8 bytes a row exist to copy.
  const Case cases[] = {{"packed", 3, 2, 12}, {"padded rows", 3, 2, 20}, {"short stride", 3, 2, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Snapshot got;
    int delivered = 0;
    {
      // The mutex is not recursive, so the block ends before the controller is called again.
      std::lock_guard<std::mutex> guard(windows->mutex);
      // The callback refers to locals of this loop pass, so it must run before the pass ends; the
      // drain below sees to that.
      windows->pendingRequest = [&](Snapshot s) {
        got = std::move(s);
        ++delivered;
      };
    }
    windows->createWhiteboardSnapshot();
    std::vector<uint8_t> pixels;
    CaptureFrame f = frame(pixels, c.width, c.height, c.stride);
    windows->onFrame(&f, 0);
    drain();
    ASSERT_EQ(delivered, 1);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.size, int64_t{c.width} * 4 * c.height);
    // Stops the test here on a wrong size, since the loop below would read past the end.
    ASSERT_EQ(got.pixels.size(), size_t(got.size));
    // For the short stride this is 8, and the last 4 bytes of each picture row are left unchecked.
    const int32_t copied = std::min(c.stride, c.width * 4);
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < copied; ++x)
        EXPECT_EQ(got.pixels[y * c.width * 4 + x], pixels[y * c.stride + x]) << "row " << y << " byte " << x;
    // One picture per request.
    windows->onFrame(&f, 0);
    drain();
    EXPECT_EQ(delivered, 1);
  }
}

TEST_F(ShareWindowsControllerTest, ToolsGiveTheSharingWindowMouseAndFocus) {
  auto* ui = Application::App::getUIWindowsController();
  ui->windowOpened("main", 5);
  ui->windowOpened("highlight", 11);
  ui->windowOpened("share", 22);
  ui->windowOpened("si2s", 33);
  EXPECT_EQ(platform.count("click-through 11 on"), 1);
  EXPECT_EQ(platform.count("click-through 22 on"), 1);
  EXPECT_EQ(platform.count("above 33"), 1);
  EXPECT_EQ(capture->ignored, (std::vector<WindowHandle>{11, 22})) << "the frame and the sharing window are left out of the picture";
  EXPECT_EQ(platform.last.main, 5u);
  EXPECT_EQ(platform.last.share, 22u);
  EXPECT_EQ(platform.last.highlight, 11u);

  // A painter lets the tool change; picking the pen gives the window the
  // mouse and the keyboard, none makes it click-through again.
  board->onWhiteboardPainterReady(RefObj::Ptr::adopt(new WhiteBoard::LocalPainter(1, 42, 64, 48, 0)));
  platform.calls.clear();
  board->setTool(Meeting::WhiteboardController::Pen);
  // The whole list is compared, so an extra call or a changed order fails too.
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"arrange", "click-through 22 off", "focus 22"}));
  platform.calls.clear();
  board->setTool(Meeting::WhiteboardController::None);
  // Giving the mouse back moves no keyboard focus.
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"arrange", "click-through 22 on"}));

  // Without the sharing window the whiteboard window takes the focus.
  ui->windowClosed("share", 22);
  ui->windowOpened("whiteboard", 44);
  platform.calls.clear();
  board->setTool(Meeting::WhiteboardController::Arrow);
  // The closed sharing window gets no further calls, and the whiteboard window's click-through is
  // left alone.
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"arrange", "focus 44"}));
}

}  // namespace
}  // namespace qrv_test
