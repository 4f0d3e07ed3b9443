// The X11 key watch under the tests' Xvfb: keys sent as a real keyboard's
// (XTest on the "Xvfb keyboard" device) reach the commands; keys injected
// through the core XTest device, and keys without a modifier, do not.
#include "shortcuts/NativeShortcutsLinux.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "application/MessageWindow.h"
#include "qrv_test/UiLoop.h"

// Last: their macros (None, Bool, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace key_watch_test {

using namespace std::chrono_literals;

class Commands : public Shortcuts::ShortcutCommands {
 public:
  void executeCommand(uint32_t command) override { executed.push_back(command); }
  std::shared_ptr<Shortcuts::Shortcut> getShortcut(uint32_t command) override {
    auto it = map.find(command);
    return it == map.end() ? nullptr : it->second;
  }
  std::shared_ptr<Shortcuts::Shortcut> findShortcut(uint32_t key, uint32_t modifiers, bool enabled) override {
    for (const auto& [command, s] : map)
      if (s->key == key && s->modifiers == modifiers && s->enabled == enabled) return s;
    return nullptr;
  }
  bool isCommandEnabled(uint32_t) override { return true; }
  bool isBusy() override { return false; }

  Shortcuts::ShortcutMap map = Shortcuts::defaultShortcuts();
  std::vector<uint32_t> executed;
};

// Sends keys as a keyboard of the X server does, or through the core XTest
// device as an injector does.
class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(display_, &count);
    for (int i = 0; devices && i < count; ++i)
      if (devices[i].name && std::strcmp(devices[i].name, "Xvfb keyboard") == 0)
        device_ = XOpenDevice(display_, devices[i].id);
    if (devices) XFreeDeviceList(devices);
  }
  ~Keyboard() {
    if (device_) XCloseDevice(display_, device_);
    if (display_) XCloseDisplay(display_);
  }
  bool ready() const { return display_ && device_; }

  // Presses the keys in order and releases them in reverse.
  void combination(const std::vector<KeySym>& keys, bool injected) {
    for (KeySym k : keys) send(k, true, injected);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) send(*it, false, injected);
    XSync(display_, False);
  }

 private:
  void send(KeySym keysym, bool press, bool injected) {
    const unsigned code = XKeysymToKeycode(display_, keysym);
    if (injected) XTestFakeKeyEvent(display_, code, press, CurrentTime);
    else XTestFakeDeviceKeyEvent(display_, device_, code, press, nullptr, 0, CurrentTime);
  }

  Display* display_;
  XDevice* device_ = nullptr;
};

bool runUntil(const std::function<bool()>& done) { return qrv_test::runLoopUntil(nullptr, done, 20s); }

bool logged(qrv_test::ScopedCapture& log, const std::string& text) {
  for (const std::string& m : log->messages())
    if (m == text) return true;
  return false;
}

TEST(KeyWatch, RealKeysRunCommandsInjectedOnesDoNot) {
  Application::MessageWindow window;
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.ready()) << "no \"Xvfb keyboard\" device";
  Commands commands;
  auto watch = std::make_shared<Shortcuts::NativeShortcutsLinux>(commands);
  qrv_test::ScopedCapture log;
  watch->install(true, {150, 161});
  ASSERT_FALSE(logged(log, "[shortcuts] Failed to setup hook. GLE=")) << "XInput2 is there";

  // Each step ends with a real combination whose command is awaited: the
  // watch reads one ordered stream, so what came before it has been seen.
  keyboard.combination({XK_Alt_L, XK_Shift_L, XK_m}, true);  // core XTest: injected
  keyboard.combination({XK_2}, false);                        // no modifier
  keyboard.combination({XK_Control_L, XK_Shift_L, XK_2}, false);
  ASSERT_TRUE(runUntil([&] { return !commands.executed.empty(); }));
  EXPECT_EQ(commands.executed, std::vector<uint32_t>{161});
  EXPECT_TRUE(logged(log, "[shortcuts] Global shortcut"));

  keyboard.combination({XK_Alt_L, XK_Shift_L, XK_m}, false);
  ASSERT_TRUE(runUntil([&] { return commands.executed.size() == 2; }));
  EXPECT_EQ(commands.executed.back(), 150u);

  // A shortcut whose command is not installed beeps, unless silent.
  keyboard.combination({XK_Control_L, XK_Shift_L, XK_3}, false);
  ASSERT_TRUE(runUntil([&] { return logged(log, "[shortcuts] Beep"); }));
  watch->setSilent(true);
  keyboard.combination({XK_Control_L, XK_Shift_L, XK_r}, false);
  keyboard.combination({XK_Control_L, XK_Shift_L, XK_2}, false);
  ASSERT_TRUE(runUntil([&] { return commands.executed.size() == 3; }));
  int beeps = 0;
  for (const std::string& m : log->messages()) beeps += m == "[shortcuts] Beep";
  EXPECT_EQ(beeps, 1);

  watch->install(true, {});  // no watch
  keyboard.combination({XK_Control_L, XK_Shift_L, XK_2}, false);
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(commands.executed.size(), 3u);
}

}  // namespace key_watch_test
