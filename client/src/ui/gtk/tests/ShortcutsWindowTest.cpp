// Keyboard shortcuts in the real program during a meeting, while a window
// of the test's has the focus: a combination from the keyboard mutes A and
// opens the attendee list, the same keys injected through the core XTest
// device do nothing, and a combination outside the set beeps.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramDriver.h"
#include "ui/gtk/XdoTool.h"

namespace shortcuts_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;

class ShortcutsInAMeeting : public MeetingDriver {
 protected:
  void SetUp() override {
    MeetingDriver::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(wm_.start(), "");
    x_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(x_);
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(x_, &count);
    for (int i = 0; devices && i < count; ++i)
      if (devices[i].name && std::strcmp(devices[i].name, "Xvfb keyboard") == 0) keyboard_ = XOpenDevice(x_, devices[i].id);
    if (devices) XFreeDeviceList(devices);
    ASSERT_TRUE(keyboard_) << "no \"Xvfb keyboard\" device";
  }
  void TearDown() override {
    if (other_) XDestroyWindow(x_, other_);
    if (keyboard_) XCloseDevice(x_, keyboard_);
    if (x_) XCloseDisplay(x_);
    MeetingDriver::TearDown();
  }

  // A window of the test's, which takes the focus from the program.
  void focusOtherWindow() {
    if (!other_) {
      other_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 320, 200, 0, 0, 0xFFFFFF);
      XStoreName(x_, other_, "another program");
      XMapWindow(x_, other_);
      XSync(x_, False);
    }
    activate(other_);
  }
  // Presses the keys in order and releases them in reverse, as the keyboard
  // does (injected: through the core XTest device instead).
  void combination(const std::vector<KeySym>& keys, bool injected = false) {
    auto send = [&](KeySym k, bool press) {
      const unsigned code = XKeysymToKeycode(x_, k);
      if (injected) XTestFakeKeyEvent(x_, code, press, CurrentTime);
      else XTestFakeDeviceKeyEvent(x_, keyboard_, code, press, nullptr, 0, CurrentTime);
    };
    for (KeySym k : keys) send(k, true);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) send(*it, false);
    XSync(x_, False);
  }
  bool waitForLogCount(const std::string& text, size_t times) {
    for (int i = 0; i < 200; ++i) {
      if (count(log(), text) >= times) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // A, signed in, joins another's meeting with computer audio, the
  // shortcuts on or off in its preferences.
  void joinWithComputerAudio(bool shortcutsOn) {
    writeAudioPreferences(root_ / "data", "A");
    std::string prefs = preferencesBytes();
    const size_t end = prefs.rfind('}');
    ASSERT_NE(end, std::string::npos);
    prefs.insert(end, std::string(", \"shortcuts\": {\"enabled\": ") + (shortcutsOn ? "true" : "false") + "}");
    std::ofstream(root_ / "data" / "QRV" / "QRV.json") << prefs;
    ASSERT_NO_FATAL_FAILURE(open("home"));
    ASSERT_NO_FATAL_FAILURE(signInAsDemo());
    ASSERT_NO_FATAL_FAILURE(sendJoinForm("meet.quorvane.test/hana.host"));
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                            "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
    ASSERT_NO_FATAL_FAILURE(ProgramDriver::joinWithComputerAudio());
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();
    ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingPanel ?? 'closed') !== 'open'")) << lastReply_;
  }

  Display* x_ = nullptr;
  XDevice* keyboard_ = nullptr;
  ::Window other_ = 0;
  WindowManager wm_;
};

TEST_F(ShortcutsInAMeeting, KeysFromTheKeyboardActWhileAnotherWindowHasTheFocus) {
  ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio(true));


  focusOtherWindow();
  // Injected keys (xdotool and the core XTest device) are no user's.
  const size_t globalBefore = count(log(), "[shortcuts] Global shortcut");
  ASSERT_TRUE(xdotool({"key", "alt+shift+m"}));
  combination({XK_Alt_L, XK_Shift_L, XK_m}, /*injected=*/true);
  // From the keyboard, Ctrl+Shift+2 opens the attendee list: by then the
  // watch has seen what came before it.
  combination({XK_Control_L, XK_Shift_L, XK_2});
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open'")) << lastReply_ << log();
  std::optional<uie::Value> audio = eval("return document.documentElement.dataset.meetingAudio;");
  ASSERT_TRUE(audio) << lastReply_;
  EXPECT_EQ(audio->toUtf8(), "unmuted") << "an injected Alt+Shift+M muted A";
  EXPECT_EQ(count(log(), "[shortcuts] Global shortcut"), globalBefore + 1);

  // Alt+Shift+M from the keyboard mutes A; A's button says so.
  combination({XK_Alt_L, XK_Shift_L, XK_m});
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'muted' &&"
                          "document.getElementById('tool-audio').getAttribute('aria-pressed') === 'true'"))
      << lastReply_ << log();
  const std::optional<Leg> a = waitForLeg("Dana Demo");
  ASSERT_TRUE(a);
  for (int i = 0; i < 100; ++i) {
    if (std::optional<Leg> now = leg("Dana Demo"); now && now->muted) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(leg("Dana Demo")->muted) << "the bridge does not have A muted";

  // A combination of the key rules that no command has beeps.
  const size_t beeps = count(log(), "[shortcuts] Beep");
  combination({XK_Control_L, XK_Shift_L, XK_r});
  EXPECT_TRUE(waitForLogCount("[shortcuts] Beep", beeps + 1)) << log();
}

// Shortcuts off: only A's own window hears keys; the attendee list still
// follows its combination, the mute combination only beeps.
TEST_F(ShortcutsInAMeeting, OffTheyActOnlyInTheProgramsWindow) {
  ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio(false));
  focusOtherWindow();
  combination({XK_Control_L, XK_Shift_L, XK_2});
  activate(window);
  const size_t beeps = count(log(), "[shortcuts] Beep");
  combination({XK_Alt_L, XK_Shift_L, XK_m});
  EXPECT_TRUE(waitForLogCount("[shortcuts] Beep", beeps + 1)) << log();
  // The keys sent to the other window came first and did nothing.
  std::optional<uie::Value> before = eval("return [document.documentElement.dataset.meetingPanel ?? 'closed',"
                                          "        document.documentElement.dataset.meetingAudio];");
  ASSERT_TRUE(before) << lastReply_;
  EXPECT_NE(before->at(0).toUtf8(), "open") << "a key to another window opened the attendee list";
  EXPECT_EQ(before->at(1).toUtf8(), "unmuted");
  combination({XK_Control_L, XK_Shift_L, XK_2});
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open'")) << lastReply_ << log();
  // The chat's combination opens the chat with the focus in its message
  // field: what is typed next is the message.
  ASSERT_TRUE(waitForTrue("document.getElementById('tool-chat') !== null")) << lastReply_ << log();
  combination({XK_Control_L, XK_Shift_L, XK_3});
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'chat'")) << lastReply_ << log();
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'chat-input'")) << focused();
  type("typed at once");
  EXPECT_TRUE(waitForTrue("document.getElementById('chat-input').value === 'typed at once'")) << lastReply_;
}

}  // namespace shortcuts_window_test
