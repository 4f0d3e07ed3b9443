// The settings window in the real program under a window manager: opened
// from the home screen by a click and by keys alone, a dialog of the main
// window, its tab bar used with keys, closed by Escape and by its close
// button; its Audio tab snapshotted at two sizes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ProgramDriver.h"
#include "ui/bridge/PageBridge.h"
#include "ui/engine/Image.h"
#include "ui/gtk/XdoTool.h"

namespace settings_window_test {

using namespace qrv_program;

class SettingsWindow : public ProgramDriver {
 protected:
  void SetUp() override {
    ProgramDriver::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(wm_.start(), "");
  }

  // Runs the body as an async function in the settings window's page.
  std::optional<uie::Value> evalSettings(const std::string& body) {
    const std::string r =
        control(R"({"cmd":"eval","window":"settings","script":)" + uie::bridge::jsonQuote(body) + "}");
    lastReply_ = r;
    std::optional<uie::Value> v = uie::parseJson(r);
    if (!v || !v->getOr("ok").boolValue()) return std::nullopt;
    return v->getOr("result");
  }
  bool settingsTrue(const std::string& condition) {
    for (int i = 0; i < 200; ++i) {
      std::optional<uie::Value> v = evalSettings("return Boolean(" + condition + ");");
      if (v && v->boolValue()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits until the settings window is open with its tab drawn; its X11 id.
  unsigned long waitForSettings() {
    for (int i = 0; i < 200; ++i) {
      if (unsigned long w = windowHandle("settings"); w && settingsTrue("document.documentElement.dataset.settingsReady"))
        return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  bool waitForSettingsGone() {
    for (int i = 0; i < 200; ++i) {
      if (windowHandle("settings") == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string settingsFocus() {
    std::optional<uie::Value> v = evalSettings("return document.activeElement?.id || '';");
    return v ? v->toUtf8() : std::string("?");
  }

  // The snapshot of the settings window at that size: not blank, nothing
  // past the window, and the tab fits without scrolling.
  void snapshotSettings(unsigned long handle, int width, int height) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(handle), w, h}));
    ASSERT_TRUE(settingsTrue("innerWidth === " + w + " && innerHeight === " + h)) << lastReply_;
    ASSERT_TRUE(evalSettings("await document.fonts.ready;"
                             "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                             "return 0;"));
    const std::string path = keptSnapshot("settings-audio-" + w + "x" + h + ".png");
    ASSERT_EQ(control(R"({"cmd":"snapshot","window":"settings","path":)" + uie::bridge::jsonQuote(path) + "}"),
              R"({"ok":true,"result":null})");
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::shared_ptr<uie::Image> image = uie::Image::decode(bytes);
    ASSERT_TRUE(image);
    std::set<uint32_t> colours;
    const auto& px = image->pixels();
    for (size_t i = 0; i + 3 < px.size(); i += 4)
      colours.insert(uint32_t(px[i]) | uint32_t(px[i + 1]) << 8 | uint32_t(px[i + 2]) << 16);
    EXPECT_GT(colours.size(), 16u) << path << ": a blank window";
    std::optional<uie::Value> fits = evalSettings(
        "const out = [...document.querySelectorAll('body *')].filter((e) => {"
        "  const r = e.getBoundingClientRect();"
        "  return r.width > 0 && (r.left < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5);"
        "}).map((e) => e.tagName + '#' + e.id + '.' + e.className);"
        "const p = document.getElementById('tabpanel');"
        "const clipped = [...p.querySelectorAll('*')].filter((e) => e.scrollWidth > e.clientWidth + 1 &&"
        "  getComputedStyle(e).overflowX !== 'visible' && e.tagName !== 'SELECT').map((e) => e.id || e.className);"
        "return [out.join(' '), p.scrollHeight <= p.clientHeight && p.scrollWidth <= p.clientWidth,"
        "        clipped.join(' ')];");
    ASSERT_TRUE(fits) << lastReply_;
    EXPECT_EQ(fits->at(0).toUtf8(), "") << path << ": outside the window";
    EXPECT_TRUE(fits->at(1).boolValue()) << path << ": the tab scrolls";
    EXPECT_EQ(fits->at(2).toUtf8(), "") << path << ": clipped";
  }

  // The window the X11 window is transient for, and whether it is modal.
  static std::pair<unsigned long, bool> dialogOf(unsigned long handle) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {0, false};
    ::Window owner = 0;
    XGetTransientForHint(d, handle, &owner);
    bool modal = false;
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom modalAtom = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, handle, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success && data) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) modal = modal || atoms[i] == modalAtom;
      XFree(data);
    }
    XCloseDisplay(d);
    return {static_cast<unsigned long>(owner), modal};
  }

  WindowManager wm_;
};

TEST_F(SettingsWindow, OpensFromTheHomeScreenByClickAndByKeysAndClosesOnEscape) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  snapshot("home-with-settings-800x600");

  // A real click on the home screen's settings tile.
  clickOn("[data-action=\"settings\"]");
  unsigned long dialog = waitForSettings();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  const auto [owner, modal] = dialogOf(dialog);
  EXPECT_EQ(owner, window) << "the settings window belongs to the main window";
  EXPECT_TRUE(modal);
  // The Audio tab is shown, and the focus starts on it with a visible ring.
  EXPECT_TRUE(settingsTrue("document.documentElement.dataset.settingsTab === 'audio' &&"
                           "document.querySelector('#tab-audio').getAttribute('aria-selected') === 'true' &&"
                           "document.querySelector('#mic-device') && document.querySelector('#speaker-device')"))
      << lastReply_;
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'tab-audio'")) << settingsFocus();
  std::optional<uie::Value> ring = evalSettings("const s = getComputedStyle(document.activeElement);"
                                                "return s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2;");
  ASSERT_TRUE(ring) << lastReply_;
  EXPECT_TRUE(ring->boolValue());
  // The screen object knows the dialog is open.
  EXPECT_TRUE(waitForTrue("(await qrvPage.backend.screen.getState()).settingsShown === true")) << lastReply_;

  // Keys in the tab bar keep the one tab; Tab goes on into the tab's fields.
  activate(dialog);
  for (const char* k : {"Right", "End", "Home", "Return"}) {
    key(k);
    EXPECT_TRUE(settingsTrue("document.activeElement?.id === 'tab-audio' &&"
                             "document.documentElement.dataset.settingsTab === 'audio'")) << k << ": " << settingsFocus();
  }
  key("Tab");
  EXPECT_TRUE(settingsTrue("document.activeElement?.id === 'mic-device'")) << settingsFocus();

  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 800, 600));
  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 1280, 800));

  // Escape closes it, and the screen object follows.
  activate(dialog);
  key("Escape");
  ASSERT_TRUE(waitForSettingsGone());
  EXPECT_TRUE(waitForTrue("(await qrvPage.backend.screen.getState()).settingsShown === false")) << lastReply_;

  // By keys alone: Tab to the settings tile in the main window, Enter.
  activate(window);
  ASSERT_TRUE(eval("document.activeElement?.blur(); return 0;"));
  for (int i = 0; i < 12 && focused() != "settings"; ++i) key("Tab");
  ASSERT_EQ(focused(), "settings") << pageState();
  key("Return");
  dialog = waitForSettings();
  ASSERT_NE(dialog, 0u);
  // Its close button, reached by Shift+Tab from the tab bar, closes it too.
  activate(dialog);
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'tab-audio'")) << settingsFocus();
  key("shift+Tab");
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'settings-close'")) << settingsFocus();
  key("space");
  ASSERT_TRUE(waitForSettingsGone());
  EXPECT_TRUE(waitForTrue("(await qrvPage.backend.screen.getState()).settingsShown === false")) << lastReply_;

  // Closed by the window manager (its title bar's close button), it opens
  // again on the next click.
  activate(window);
  clickOn("[data-action=\"settings\"]");
  dialog = waitForSettings();
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(askToClose(dialog));
  ASSERT_TRUE(waitForSettingsGone());
  EXPECT_TRUE(waitForTrue("(await qrvPage.backend.screen.getState()).settingsShown === false")) << lastReply_;
  activate(window);
  clickOn("[data-action=\"settings\"]");
  EXPECT_NE(waitForSettings(), 0u) << control(R"({"cmd":"windows"})");
}

}  // namespace settings_window_test
