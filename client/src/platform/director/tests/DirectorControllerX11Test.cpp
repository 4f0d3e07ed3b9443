// Remote control injected into a private X server: a window of ours covers
// the screen and records every pointer and key event it gets, in order, at
// the points it gets them; the left half of the screen counts as shared.
// Then the local-use watch: the controller's own injections are not local
// use, another client's pointer moves (through XTest, as a device's) are.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Before Xlib, whose macros clash with its names.
#include "platform/director/DirectorControllerX11.h"

// The capture tests' window program is not used here.
#define QRV_CAPTURE_TEST_WINDOWS "true"
#include "X11TestDesktop.h"
#include "qrv_test/LogCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace director_x11_test {

using Events = std::vector<std::string>;
constexpr int kWidth = 1280, kHeight = 800;

class TestController : public Director::DirectorControllerX11 {
 public:
  using DirectorControllerX11::DirectorControllerX11;
  void controlled() { state = dependant; }
  bool pointShared(int32_t x, int32_t) override {
    ++shareQuestions;
    return x < kWidth / 2;
  }
  int shareQuestions = 0;
  bool foregroundShared() override { return true; }
  void onLocalInput() override { ++localUse; }
  int localUse = 0;
};

// A window over the whole screen with the keyboard focus, recording what it
// gets.
class Recorder {
 public:
  explicit Recorder(const std::string& display) {
    x = XOpenDisplay(display.c_str());
    if (!x) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | StructureNotifyMask;
    window = XCreateWindow(x, DefaultRootWindow(x), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
    XMapRaised(x, window);
    XSync(x, False);
    capture_test::waitUntil([&] {
      XWindowAttributes wa{};
      XGetWindowAttributes(x, window, &wa);
      return wa.map_state == IsViewable;
    });
    XSetInputFocus(x, window, RevertToParent, CurrentTime);
    XSync(x, False);
  }
  ~Recorder() {
    if (x) XCloseDisplay(x);
  }
  // Reads until `count` entries are recorded (or the limit passes).
  Events take(size_t count) {
    capture_test::waitUntil(
        [&] {
          read();
          return events.size() >= count;
        },
        std::chrono::seconds(20));
    // Anything after them comes too.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    read();
    return std::exchange(events, {});
  }

  // What arrived within a short wait.
  Events drain() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    read();
    return std::exchange(events, {});
  }

  Display* x = nullptr;
  Window window = 0;

 private:
  void read() {
    while (XPending(x)) {
      XEvent e;
      XNextEvent(x, &e);
      switch (e.type) {
        case MappingNotify: XRefreshKeyboardMapping(&e.xmapping); break;
        case MotionNotify: {
          std::string at = "motion " + point(e.xmotion.x, e.xmotion.y);
          if (at != lastMotion) events.push_back(lastMotion = at);
          break;
        }
        case ButtonPress:
        case ButtonRelease:
          events.push_back(std::string(e.type == ButtonPress ? "press " : "release ") +
                           std::to_string(e.xbutton.button) + " " + point(e.xbutton.x, e.xbutton.y));
          break;
        case KeyPress: {
          KeySym sym = XLookupKeysym(&e.xkey, 0);
          const char* name = XKeysymToString(sym);
          events.push_back(std::string("key ") + (name ? name : "?") + ((e.xkey.state & ControlMask) ? "+ctrl" : ""));
          break;
        }
        default: break;
      }
    }
  }
  static std::string point(int px, int py) { return std::to_string(px) + "," + std::to_string(py); }
  Events events;
  std::string lastMotion;
};

class DirectorControllerX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = std::make_unique<capture_test::TestDesktop>(std::vector<std::string>{"1280x800x24"}, false);
    ASSERT_FALSE(desktop->display().empty());
    recorder = std::make_unique<Recorder>(desktop->display());
    ASSERT_TRUE(recorder->x);
    controller = std::make_shared<TestController>(desktop->display());
    ASSERT_TRUE(controller->openDisplay());
    controller->setSharedMonitor(0);
    controller->controlled();
  }
  void TearDown() override {
    controller.reset();
    recorder.reset();
    desktop.reset();
  }
  void mouse(int kind, int button, int clicks, int x, int y) {
    controller->onDirectorMouseData(kind, button, clicks, x, y, 0);
  }
  void key(const std::string& characters, int code, unsigned modifiers) {
    controller->onDirectorKeyboardData(characters, code, true, false, modifiers);
    controller->onDirectorKeyboardData(characters, code, false, false, modifiers);
  }

  std::unique_ptr<capture_test::TestDesktop> desktop;
  std::unique_ptr<Recorder> recorder;
  std::shared_ptr<TestController> controller;
};

TEST_F(DirectorControllerX11Test, TheDirectorsInputReachesTheDesktopInOrderAtTheMappedPoints) {
  ASSERT_EQ(controller->monitors().size(), 1u);
  EXPECT_EQ(controller->selectedMonitor().width, kWidth);
  mouse(0, 0, 1, 100, 50);
  mouse(1, 0, 1, 100, 50);
  mouse(2, 0, 1, 100, 50);
  mouse(1, 0, 2, 120, 60);  // a double click
  mouse(2, 0, 1, 120, 60);
  mouse(1, 1, 1, 130, 60);  // the right button
  mouse(2, 1, 1, 130, 60);
  controller->onDirectorScrollWheelData(0, 1, 0);
  controller->onDirectorScrollWheelData(0, -1, 0);
  key("a", 0, 0);
  key("\xC3\xA9", 14, 0);  // not in the keymap
  key("c", 8, 16 | 4);     // Cmd+C from the other side
  mouse(1, 0, 1, 700, 50);  // over a window that is not shared: dropped
  mouse(2, 0, 1, 700, 50);  // (the server ignores the release of a button that is up)
  mouse(1, 0, 1, 100, 50);  // pressed where shared, released where not
  mouse(2, 0, 1, 700, 50);
  Events expected = {"motion 100,50",   "press 1 100,50",   "release 1 100,50", "motion 120,60",
                     "press 1 120,60",  "release 1 120,60", "press 1 120,60",   "release 1 120,60",
                     "motion 130,60",   "press 3 130,60",   "release 3 130,60", "press 4 130,60",
                     "release 4 130,60", "press 5 130,60",  "release 5 130,60", "key a",
                     "key eacute",      "key Control_L",    "key c+ctrl",       "motion 700,50",
                     "motion 100,50",   "press 1 100,50",   "motion 700,50",    "release 1 700,50"};
  EXPECT_EQ(recorder->take(expected.size()), expected);
  // The capture answers whether a point is shared only once it has taken its
  // picture: only presses and wheel turns ask, moves and releases do not
  // wait for it.
  EXPECT_EQ(controller->shareQuestions, 7);

  // Not controlled: nothing is injected.
  TearDown();
  SetUp();
  controller = std::make_shared<TestController>(desktop->display());
  ASSERT_TRUE(controller->openDisplay());
  mouse(0, 0, 1, 300, 300);
  key("a", 0, 0);
  EXPECT_EQ(recorder->drain(), Events{});
}

TEST_F(DirectorControllerX11Test, OwnInjectionsAreNotLocalUseButAnotherClientsMovesAre) {
  controller->setInputHooks(true);
  for (int i = 0; i < 5; ++i) mouse(0, 0, 1, 10 + i * 20, 40);
  controller->processPendingEvents();
  EXPECT_EQ(controller->localUse, 0);

  // Two moves of another client, well within the double-click time.
  auto moveElsewhere = [&](int x, int y) {
    XTestFakeMotionEvent(recorder->x, -1, x, y, CurrentTime);
    XTestFakeMotionEvent(recorder->x, -1, x + 10, y + 10, CurrentTime);
    XSync(recorder->x, False);
  };
  moveElsewhere(300, 300);
  EXPECT_TRUE(capture_test::waitUntil(
      [&] {
        controller->processPendingEvents();
        return controller->localUse > 0;
      },
      std::chrono::seconds(20)));

  controller->setInputHooks(false);
  const int before = controller->localUse;
  moveElsewhere(400, 400);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  controller->processPendingEvents();
  EXPECT_EQ(controller->localUse, before) << "the watch is off";
}

// The clipboard between the SDK's thread and the UI thread, without a
// display: text from the other party is written on the UI thread only while
// a remote control runs, and only when it is text.
class ClipboardController : public Director::DirectorControllerX11 {
 public:
  void as(State s) { state = s; }
  void writeClipboardText(const std::string& text) override { written.push_back(text); }
  void postToUi(std::function<void()> work) override { posted.push_back(std::move(work)); }
  void runPosted() {
    for (auto& work : std::exchange(posted, {})) work();
  }
  std::vector<std::function<void()>> posted;
  std::vector<std::string> written;
};

TEST(DirectorClipboard, TextFromTheOtherPartyIsWrittenOnTheUiThreadOnlyWhileControlRuns) {
  using State = Director::DirectorController::State;
  struct Case {
    const char* label;
    State state;
    std::string bytes;
    std::vector<std::string> written;
    bool refused;
  } cases[] = {
      {"presenter controlled", State::dependant, "copied \xC3\xA9", {"copied \xC3\xA9"}, false},
      {"director", State::director, "back", {"back"}, false},
      {"no remote control", State::none, "ignored", {}, false},
      {"empty", State::director, "", {}, false},
      {"not UTF-8", State::dependant, "\xC3(", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qrv_test::ScopedCapture log;
    auto controller = std::make_shared<ClipboardController>();
    controller->as(c.state);
    controller->setClipboardContent(1, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()), {});
    EXPECT_EQ(controller->written, std::vector<std::string>{}) << "not on the calling thread";
    controller->runPosted();
    EXPECT_EQ(controller->written, c.written);
    EXPECT_EQ(log->contains("Can't set clipboard with type 1"), c.refused);
  }

  // A controller gone before the UI thread runs the write is not touched.
  auto controller = std::make_shared<ClipboardController>();
  controller->as(State::director);
  controller->setClipboardContent(1, {'x'}, {});
  auto posted = std::exchange(controller->posted, {});
  ASSERT_EQ(posted.size(), 1u);
  controller.reset();
  posted.front()();

  // Nothing copied here yet: the SDK is told there is no content.
  ClipboardController idle;
  int format = 0;
  std::vector<uint8_t> text, data;
  idle.getClipboardContent(format, text, data);
  EXPECT_EQ(format, 0);
  EXPECT_TRUE(text.empty());
}

}  // namespace director_x11_test
