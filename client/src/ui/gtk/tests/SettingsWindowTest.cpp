// The settings window in the real program under a window manager: opened
// from the home screen by a click and by keys alone, a dialog of the main
// window, its tab bar used with keys, closed by Escape and by its close
// button; every tab used by keys and snapshotted at two sizes. After a new
// start, the signed-in user's meeting, protected by its security code, with
// a chat message; then the problem report from the tray's menu, sent to the
// local tracker with no secret of the run in it.
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "InstanceObjects.h"
#include "ProgramDriver.h"
#include "TinyProxy.h"
#include "qrv_test/Gunzip.h"
#include "ui/bridge/PageBridge.h"
#include "ui/engine/Image.h"
#include "WebProcesses.h"
#include "ui/gtk/XdoTool.h"

// Last: its macros (None, True, False) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace settings_window_test {

using namespace qrv_program;

// The security code that protects the demo user's meetings, and a chat
// message sent in one with a word that no log line holds by chance and that
// no escaping or quoting changes, so that an uploaded log can be searched
// for both.
constexpr const char* kMeetingCode = "harbour-246810";
constexpr const char* kChatWord = "Orchid-lantern-47";
const std::string kChatText = std::string(kChatWord) + " is the plan";

// The program with two speakers, two cameras, the local service, a window
// manager and a proxy of the test's own.
class SettingsDriver : public ProgramDriver {
 protected:
  bool usesLocalService() const override { return true; }
  std::vector<qrv_test::PulseDaemon::Sink> soundDevices() const override {
    return {{"speaker", "Speaker"}, {"headset", "Headset"}};
  }
  void SetUp() override {
    ProgramDriver::SetUp();
    if (HasFatalFailure() || !freshRun()) return;
    env_.push_back("QRV_SYNTHETIC_CAMERAS=2");
    ASSERT_EQ(wm_.start(), "");
    ASSERT_TRUE(proxy_.running());
  }
  // Types the text into the focused field of the settings window, its old
  // text selected first; on a loaded machine a key now and then does not
  // reach the window, so a field that does not show the text is typed again
  // once. Whether it shows the text.
  bool typeInField(const std::string& id, const std::string& text) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!evalSettings("const e = document.getElementById('" + id + "'); e.focus(); e.select(); return 0;"))
        return false;
      type(text);
      if (settingsTrue("document.getElementById('" + id + "')?.value === " + uie::bridge::jsonQuote(text))) return true;
    }
    return false;
  }
  // A settings panel's property (or a call) as the tab reads it.
  std::string panelValue(const std::string& panel, const std::string& expression) {
    std::optional<uie::Value> v = evalSettings("const p = await (await ScriptOM.settings).panel('" + panel +
                                               "'); return String(await " + expression + ");");
    return v ? v->toUtf8() : "? " + lastReply_;
  }
  bool waitForPanel(const std::string& panel, const std::string& expression, const std::string& value) {
    for (int i = 0; i < 200; ++i) {
      if (panelValue(panel, expression) == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Focuses the control and presses the key until the panel's value reads
  // `value`; a key lost on a loaded machine is pressed again, once.
  bool pressUntil(const std::string& controlId, const std::string& keyName, const std::string& panel,
                  const std::string& expression, const std::string& value) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (panelValue(panel, expression) == value) return true;
      if (!evalSettings("document.getElementById('" + controlId + "').focus(); return 0;")) return false;
      key(keyName);
      if (waitForPanel(panel, expression, value)) return true;
    }
    return false;
  }
  std::optional<uie::Value> evalSettings(const std::string& body) { return evalIn("settings", body); }
  bool settingsTrue(const std::string& condition) { return trueIn("settings", condition); }
  // Waits until the settings window is open with its tab drawn; its X11 id.
  unsigned long waitForSettings() {
    for (int i = 0; i < 200; ++i) {
      if (unsigned long w = windowHandle("settings"); w) {
        // One look each round: settingsTrue waits by itself, which would
        // make this wait two hundred times as long.
        const std::optional<uie::Value> ready =
            evalSettings("return Boolean(document.documentElement.dataset.settingsReady);");
        if (ready && ready->boolValue()) return w;
      }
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
  // past the window, nothing clipped, and (for the Audio tab) the tab fits
  // without scrolling; longer tabs scroll only up and down.
  void snapshotSettings(unsigned long handle, int width, int height, const std::string& name = "audio") {
    snapshotWindow("settings", "tabpanel", handle, width, height, name, name != "audio");
  }
  // Asks for the tab by keys: the focus on the tab bar's selected tab,
  // arrows to the tab, Enter. With wait, whether the tab is then shown.
  bool openTabByKeys(const std::string& id, bool wait = true) {
    if (!evalSettings("document.querySelector('[role=\"tab\"][aria-selected=\"true\"]').focus(); return 0;"))
      return false;
    // A key reaches the page some time after it is sent: the focus is read
    // once it has moved (or after 2 s, when the key was lost), since a read
    // before would press one more and go past the tab.
    for (int i = 0; i < 12 && settingsFocus() != "tab-" + id; ++i) {
      const std::string from = settingsFocus();
      key("Right");
      for (int t = 0; t < 40 && settingsFocus() == from; ++t)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (settingsFocus() != "tab-" + id) return false;
    key("Return");
    if (!wait) return true;
    const std::string drawn = "document.documentElement.dataset.settingsDrawn === '" + id + "'";
    if (settingsTrue(drawn)) return true;
    // A lost Enter is pressed again while the tab still has the focus.
    if (settingsFocus() != "tab-" + id) return false;
    key("Return");
    return settingsTrue(drawn);
  }
  // Tab from the tab's button through its controls: the focus visits every
  // enabled control of the tab in document order, each with a visible focus
  // indicator. An error, empty when it holds.
  // The walk, once more if a key was lost on the way (a loaded machine).
  std::string walkTab(const std::string& id) {
    const std::string first = walkOnce(id);
    return first.empty() ? first : walkOnce(id);
  }
  std::string walkOnce(const std::string& id) {
    std::optional<uie::Value> expected = evalSettings(
        "const p = document.getElementById('tabpanel');"
        "return [...p.querySelectorAll('button, input, select, textarea')].filter((e) => !e.disabled &&"
        "  e.tabIndex >= 0 && e.getClientRects().length > 0 &&"
        "  !(e.type === 'radio' && !e.checked)).map((e) => e.id || e.dataset.action || e.tagName).join(' ');");
    if (!expected) return "no list: " + lastReply_;
    const std::string wanted = expected->toUtf8();
    if (!evalSettings("document.getElementById('tab-" + id + "').focus(); return 0;")) return "no tab " + id;
    std::string seen;
    const size_t count = wanted.empty() ? 0 : std::count(wanted.begin(), wanted.end(), ' ') + 1;
    for (size_t i = 0; i < count; ++i) {
      // The key reaches the page some time after it is sent: read the focus
      // once it has moved (or after 2 s, when it stays where it was).
      if (!evalSettings("window.walkFrom = document.activeElement; return 0;")) return "no page: " + lastReply_;
      key("Tab");
      for (int t = 0; t < 40; ++t) {
        std::optional<uie::Value> moved = evalSettings("return document.activeElement !== window.walkFrom;");
        if (moved && moved->boolValue()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      std::optional<uie::Value> v = evalSettings(
          "const e = document.activeElement; const s = getComputedStyle(e);"
          "const ring = (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2) || s.boxShadow !== 'none';"
          "return (e.id || e.dataset.action || e.tagName) + (ring ? '' : '(no ring)');");
      seen += (seen.empty() ? "" : " ") + (v ? v->toUtf8() : std::string("?"));
    }
    return seen == wanted ? std::string() : "expected [" + wanted + "] saw [" + seen + "]";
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

  // The window manager and the proxy: the test's, or the run's when the
  // suite's tests are chapters of one run.
  struct Surroundings {
    WindowManager wm;
    qrv_test::TinyProxy proxy;
  };
  static inline std::shared_ptr<Surroundings> suiteSurroundings_;
  std::shared_ptr<Surroundings> surroundings_ =
      chapter() && suiteSurroundings_ ? suiteSurroundings_ : std::make_shared<Surroundings>();
  WindowManager& wm_ = surroundings_->wm;
  qrv_test::TinyProxy& proxy_ = surroundings_->proxy;
};

// The settings window's chapters, in one run: signed out first, then signed
// in from the Profile tab (through the proxy the Advanced tab set), a new
// start on the same home, a meeting and the problem report. A chapter starts
// with the settings window shown or hidden as it needs; values chosen in one
// chapter are checked after the new start in a later one.
class SettingsWindow : public ChaptersOf<SettingsDriver> {
 public:
  static void SetUpTestSuite() {
    ChaptersOf<SettingsDriver>::SetUpTestSuite();
    suiteSurroundings_ = std::make_shared<Surroundings>();
    chosen_ = Chosen{{}, {}, {}, {}, false};
  }
  static void TearDownTestSuite() {
    ChaptersOf<SettingsDriver>::TearDownTestSuite();
    suiteSurroundings_.reset();
  }

 protected:
  // The program on its home screen (started again when a chapter before
  // ended it).
  void SetUp() override {
    SettingsDriver::SetUp();
    if (HasFatalFailure()) return;
    if (!programRuns()) {
      qrv_ipc_test::removeInstanceObjects(root_ / "run");
      ASSERT_NO_FATAL_FAILURE(open("home"));
    }
  }
  // The settings window shown and active: its X11 id, 0 when it does not
  // open.
  unsigned long settingsShown() {
    unsigned long dialog = windowHandle("settings");
    if (!dialog) {
      activate(window);
      clickOn("[data-action=\"settings\"]");
    }
    dialog = waitForSettings();
    if (dialog) activate(dialog);
    return dialog;
  }
  // No settings window (nor a problem report's): closed by Escape, else by
  // the window manager.
  void settingsHidden() {
    for (const char* id : {"report-issue", "settings"}) {
      const unsigned long open = windowHandle(id);
      if (!open) continue;
      activate(open);
      key("Escape");
      for (int i = 0; i < 100 && windowHandle(id); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (windowHandle(id)) askToClose(open);
      for (int i = 0; i < 100 && windowHandle(id); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(windowHandle(id), 0u) << id;
    }
    activate(window);
  }

  // What the chapters chose, checked after the new start.
  struct Chosen {
    std::string speaker, camera, ringingAfter, previewsAfter;
    bool intlBefore;
  };
  static inline Chosen chosen_;
};

// Opened by a real click on the home screen's tile: a modal dialog of the
// main window on its Audio tab, the focus on the tab with a visible ring;
// keys in the tab bar move the focus without opening tabs.
TEST_F(SettingsWindow, OpensByAClickAsAModalDialogAndItsTabBarTakesKeys) {
  ASSERT_NO_FATAL_FAILURE(settingsHidden());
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

  // Keys in the tab bar move the focus along the tabs without opening them;
  // Enter opens the focused one. Signed out there are five tabs.
  activate(dialog);
  EXPECT_TRUE(settingsTrue("[...document.querySelectorAll('[role=\"tab\"]')].map((b) => b.dataset.tab).join() ==="
                           "'general,profile,audio,video,advanced,updates'")) << lastReply_;
  const std::pair<const char*, const char*> moves[] = {
      {"Right", "tab-video"}, {"End", "tab-updates"}, {"Right", "tab-general"}, {"Left", "tab-updates"},
      {"Home", "tab-general"}};
  for (const auto& [k, focus] : moves) {
    key(k);
    EXPECT_TRUE(settingsTrue("document.activeElement?.id === '" + std::string(focus) + "' &&"
                             "document.documentElement.dataset.settingsTab === 'audio'")) << k << ": " << settingsFocus();
  }
  evalSettings("document.getElementById('tab-audio').focus(); return 0;");
  key("Tab");
  EXPECT_TRUE(settingsTrue("document.activeElement?.id === 'mic-device'")) << settingsFocus();

  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 800, 600));
  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 1280, 800));
}

// Every tab: Tab visits each control in order with a visible ring; each
// is snapshotted at both sizes.
TEST_F(SettingsWindow, EveryTabByTabWithAVisibleRingAndSnapshottedAtBothSizes) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  for (const char* id : {"general", "profile", "audio", "video", "advanced", "updates"}) {
    SCOPED_TRACE(id);
    activate(dialog);
    ASSERT_TRUE(openTabByKeys(id)) << settingsFocus();
    EXPECT_EQ(walkTab(id), "");
    ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 800, 600, id));
    ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 1280, 800, id));
  }
}

// Updates: the program's version and the local service's offer with its
// release notes (asked for again as the tab comes on screen); Update is
// offered and not greyed.
TEST_F(SettingsWindow, UpdatesShowsTheVersionOfferedWithItsReleaseNotes) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  activate(dialog);
  ASSERT_TRUE(openTabByKeys("updates"));
  EXPECT_TRUE(settingsTrue("document.getElementById('updates-app')?.textContent.startsWith('Quorvane ') &&"
                           "document.getElementById('updates-status')?.textContent === 'Version 9.9.9 is available.' &&"
                           "document.getElementById('updates-update')?.disabled === false &&"
                           "document.getElementById('updates-new-log')?.textContent.includes("
                           "'Release notes of the local service.')"))
      << evalSettings("return document.getElementById('tabpanel').innerText;").value_or(uie::Value("?")).toUtf8();
  EXPECT_EQ(panelValue("updates", "p.newAppVersion"), "9.9.9");
}

// General by keys: the name, a wrong address that keeps the tab with its
// error beside the field, then the mute shortcut typed into its field.
TEST_F(SettingsWindow, GeneralByKeysTheNameAWrongAddressAndTheMuteShortcut) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  activate(dialog);
  ASSERT_TRUE(openTabByKeys("general"));
  key("Tab");
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'general-name'")) << settingsFocus();
  ASSERT_TRUE(typeInField("general-name", "Jo Sample")) << lastReply_;
  key("Tab");
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'general-email'")) << settingsFocus();
  ASSERT_TRUE(typeInField("general-email", "not an address")) << lastReply_;
  ASSERT_TRUE(openTabByKeys("advanced", false));
  // A wrong address keeps the tab, its error beside the field.
  EXPECT_TRUE(settingsTrue("document.getElementById('general-email-error')?.textContent === 'Invalid email' &&"
                           "document.documentElement.dataset.settingsTab === 'general' &&"
                           "document.getElementById('general-email').getAttribute('aria-invalid') === 'true' &&"
                           "document.getElementById('general-email').value === 'not an address' &&"
                           "document.getElementById('general-name').value === 'Jo Sample'"))
      << evalSettings("const v = (id) => document.getElementById(id)?.value; return [v('general-name'), v('general-email'),"
                      "document.getElementById('general-email-error')?.textContent,"
                      "document.documentElement.dataset.settingsTab, document.activeElement?.id].join(' | ');")
             .value_or(uie::Value("?")).toUtf8();
  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 800, 600, "general-error"));
  activate(dialog);
  ASSERT_TRUE(evalSettings("document.getElementById('general-email').focus(); return 0;"));
  key("ctrl+a");
  key("BackSpace");
  // Shortcuts on (they start off), then the mute row's key field.
  key("Tab");
  key("Tab");
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'shortcuts-enabled'")) << settingsFocus();
  key("space");
  ASSERT_TRUE(settingsTrue("!document.getElementById('shortcut-150').disabled")) << lastReply_;
  key("Tab");
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'shortcut-150'"))
      << evalSettings("const e = document.activeElement; return e.tagName + '.' + e.className + ' ' +"
                      "document.documentElement.dataset.settingsDrawn + ' ' + document.hasFocus();")
             .value_or(uie::Value("?")).toUtf8();
  key("ctrl+alt+m");
  EXPECT_TRUE(settingsTrue("document.getElementById('shortcut-150')?.value === 'Alt+Ctrl+M' &&"
                           "document.getElementById('shortcut-150-result')?.textContent === 'Saved'"))
      << evalSettings("return document.getElementById('shortcut-150')?.value + ' / ' +"
                      "document.getElementById('shortcut-150-result')?.textContent + ' / ' + document.activeElement?.id;")
             .value_or(uie::Value("?")).toUtf8();
}

// Audio: the second speaker; Video: the second camera, both by the lists'
// keys.
TEST_F(SettingsWindow, AudioAndVideoTakeTheSecondDevicesByTheListsKeys) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  ASSERT_TRUE(openTabByKeys("audio"));
  // The tab redraws on the devices' news; the key goes to the list drawn,
  // and is pressed again if it was lost.
  const std::string speakerBefore =
      evalSettings("return (await (await ScriptOM.audioDevices).getState()).currentPlayoutDevice;")
          .value_or(uie::Value("?")).toUtf8();
  std::string& speaker = chosen_.speaker;
  speaker = speakerBefore;
  for (int i = 0; i < 5 && speaker == speakerBefore; ++i) {
    ASSERT_TRUE(evalSettings("document.getElementById('speaker-device').focus(); return 0;"));
    key("End");
    for (int poll = 0; poll < 20 && speaker == speakerBefore; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      speaker = evalSettings("return (await (await ScriptOM.audioDevices).getState()).currentPlayoutDevice;")
                    .value_or(uie::Value("?")).toUtf8();
    }
  }
  EXPECT_NE(speaker, speakerBefore) << "the second speaker was not chosen";
  EXPECT_TRUE(settingsTrue("document.getElementById('speaker-device').value === " + uie::bridge::jsonQuote(speaker)))
      << speaker;
  ASSERT_TRUE(openTabByKeys("video"));
  ASSERT_TRUE(settingsTrue("document.getElementById('video-device').options.length >= 3")) << lastReply_;
  // The tab redraws as the camera starts; the key goes to the list drawn.
  std::string& camera = chosen_.camera;
  camera = "auto";
  for (int i = 0; i < 5 && camera == "auto"; ++i) {
    ASSERT_TRUE(evalSettings("document.getElementById('video-device').focus(); return 0;"));
    key("End");
    for (int poll = 0; poll < 20 && camera == "auto"; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      camera = evalSettings("return (await (await ScriptOM.videoDevices).getState()).currentDeviceId;")
                   .value_or(uie::Value("?")).toUtf8();
    }
  }
  EXPECT_TRUE(settingsTrue("(await (await ScriptOM.videoDevices).getState()).currentDeviceId === '" + camera +
                           "' && '" + camera + "' !== 'auto'")) << camera;
  // The preview shows the camera's moving picture where the page has its
  // box (the screen, not the page's snapshot, holds the native video).
  std::optional<uie::Value> box = evalSettings(
      "const b = document.getElementById('video-preview').getBoundingClientRect();"
      "return [Math.round(b.left) + 8, Math.round(b.top) + 8, Math.floor(b.width) - 16, Math.floor(b.height) - 16];");
  ASSERT_TRUE(box && box->isArray() && box->length() == 4) << lastReply_;
  const int bx = box->at(0).intReading().value_or(0), by = box->at(1).intReading().value_or(0);
  const int bw = box->at(2).intReading().value_or(0), bh = box->at(3).intReading().value_or(0);
  bool moving = false;
  for (int i = 0; i < 100 && !moving; ++i) {
    std::optional<ScreenRegion> a = ScreenRegion::grab(dialog, bx, by, bw, bh);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::optional<ScreenRegion> b = ScreenRegion::grab(dialog, bx, by, bw, bh);
    moving = a && b && b->colours() > 8 && b->changedFrom(*a) > 0.01;
  }
  EXPECT_TRUE(moving) << "the preview shows no moving picture";
  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 800, 600, "video-camera"));
  activate(dialog);
}

// Settings → Video scrolled, at both sizes: at every scroll position the
// camera's native preview shows only inside the tab's panel. The screen,
// read from the X server (the page's own snapshot holds no native video),
// shows the page's header and tab bar above the panel as the page draws
// them, and the camera's picture in the part of the preview the panel
// shows; a tab whose place the preview's box has scrolled under takes a
// real click.
TEST_F(SettingsWindow, TheVideoPreviewStaysInsideItsScrolledPanelAndTheTabsAboveTakeClicks) {
  const unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1280, 800}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    activate(dialog);
    ASSERT_TRUE(openTabByKeys("video")) << settingsFocus();
    // All of it on the screen, which is read.
    ASSERT_TRUE(uie::gtk::xdotool({"windowsize", std::to_string(dialog), std::to_string(width), std::to_string(height)}));
    ASSERT_TRUE(uie::gtk::xdotool({"windowmove", "--sync", std::to_string(dialog), "0", "0"}));
    ASSERT_TRUE(settingsTrue("innerWidth === " + std::to_string(width) + " && innerHeight === " +
                             std::to_string(height))) << lastReply_;
    ASSERT_TRUE(settingsTrue("(await (await ScriptOM.videoDevices).getState()).captureStarted === true")) << lastReply_;
    // The panel scrolled to `top`, settled: the panel's visible part (its
    // padding box), the preview's box, the tab bar's box, the scroll
    // position and the most it scrolls.
    struct Layout {
      Rect panel, preview, tabs;
      int scrolled = 0, most = 0;
    };
    const auto scrollTo = [&](int top) -> std::optional<Layout> {
      std::optional<uie::Value> v = evalSettings(
          "const p = document.getElementById('tabpanel'); p.scrollTop = " + std::to_string(top) + ";"
          "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
          "const box = (e) => { const b = e.getBoundingClientRect(); return [Math.round(b.left), Math.round(b.top),"
          "  Math.round(b.right) - Math.round(b.left), Math.round(b.bottom) - Math.round(b.top)]; };"
          "const panel = box(p);"
          "return [panel[0] + p.clientLeft, panel[1] + p.clientTop, p.clientWidth, p.clientHeight,"
          "  ...box(document.getElementById('video-preview')), ...box(document.querySelector('[role=\"tablist\"]')),"
          "  Math.round(p.scrollTop), p.scrollHeight - p.clientHeight];");
      if (!v || !v->isArray() || v->length() != 14) return std::nullopt;
      const auto at = [&](size_t i) { return v->at(i).intReading().value_or(0); };
      return Layout{{at(0), at(1), at(2), at(3)}, {at(4), at(5), at(6), at(7)}, {at(8), at(9), at(10), at(11)},
                    at(12), at(13)};
    };
    // What the screen shows against the page at one scroll position: an
    // error, empty when the preview keeps inside the panel and shows there.
    // (At 1280 wide the window's last column stands past the screen, beside
    // its frame's border: it is left out.)
    const int across = width - 1;
    const auto check = [&](const Layout& l) -> std::string {
      const Rect above{0, 0, across, l.panel[1]};
      if (std::string e = screenShowsPageIn("settings", above); !e.empty()) return "above the panel: " + e;
      const int below = l.panel[1] + l.panel[3];
      if (below < height)
        if (std::string e = screenShowsPageIn("settings", {0, below, across, height - below}); !e.empty())
          return "below the panel: " + e;
      const std::optional<Rect> seen = overlapOf(l.preview, l.panel);
      if (seen && (*seen)[2] > 24 && (*seen)[3] > 24) {
        const Rect inside{(*seen)[0] + 6, (*seen)[1] + 6, (*seen)[2] - 12, (*seen)[3] - 12};
        if (screenShowsPageIn("settings", inside).find("differ") == std::string::npos)
          return "the part of the preview the panel shows holds no camera picture";
      }
      return "";
    };
    const auto checkSettled = [&](int top, Layout& l) -> std::string {
      std::string error = "no layout: " + lastReply_;
      // The native side follows the page a frame or two later.
      for (int attempt = 0; attempt < 20; ++attempt) {
        std::optional<Layout> now = scrollTo(top);
        if (!now) continue;
        l = *now;
        if ((error = check(l)).empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return error;
    };
    Layout start;
    ASSERT_EQ(checkSettled(0, start), "");
    // Signed out the tab may fit: room at the panel's foot (as a longer tab
    // has) lets it scroll the preview out of sight at the top.
    ASSERT_TRUE(evalSettings("document.getElementById('tabpanel').style.paddingBottom = '" +
                             std::to_string(height) + "px'; return 0;"));
    ASSERT_EQ(checkSettled(0, start), "");
    ASSERT_GT(start.most, start.preview[1] + start.preview[3] - start.panel[1])
        << "the panel does not scroll the preview out";
    // Every position from the top to the bottom, a quarter of the preview's
    // height apart.
    const int step = std::max(16, start.preview[3] / 4);
    for (int top = step; top < start.most + step; top += step) {
      Layout l;
      const std::string error = checkSettled(std::min(top, start.most), l);
      EXPECT_EQ(error, "") << "scrolled to " << l.scrolled << " of " << l.most;
    }
    // The preview's box scrolled up to the tab bar's middle: the tabs over
    // it show and take a click.
    const int under = std::clamp(start.preview[1] - (start.tabs[1] + start.tabs[3] / 2), 0, start.most);
    Layout l;
    ASSERT_EQ(checkSettled(under, l), "") << "scrolled to " << under;
    std::optional<ScreenRegion> screen = ScreenRegion::grab(dialog, 0, 0, across, height);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->save(keptSnapshot("settings-video-scrolled-screen-" + size + ".png")));
    ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, width, height, "video-scrolled"));
    std::optional<uie::Value> tab = evalSettings(
        "const v = document.getElementById('video-preview').getBoundingClientRect();"
        "const over = [...document.querySelectorAll('[role=\"tab\"]')].find((t) => {"
        "  const r = t.getBoundingClientRect(); const x = (r.left + r.right) / 2;"
        "  return t.id !== 'tab-video' && t.getAttribute('aria-disabled') !== 'true' && x > v.left && x < v.right; });"
        "return over ? over.dataset.tab : '';");
    ASSERT_TRUE(tab && !tab->toUtf8().empty()) << "no tab above the preview: " << lastReply_;
    const std::string id = tab->toUtf8();
    activate(dialog);
    clickIn("settings", "#tab-" + id);
    EXPECT_TRUE(settingsTrue("document.documentElement.dataset.settingsDrawn === '" + id + "'"))
        << "the click on the tab " << id << " above the preview opened nothing";
    ASSERT_TRUE(evalSettings("document.getElementById('tabpanel').style.paddingBottom = ''; return 0;"));
  }
  activate(dialog);
}

// Advanced by keys: the manual proxy; an empty host keeps the tab with its
// error; then host, port and the capture method.
TEST_F(SettingsWindow, AdvancedByKeysTheManualProxyAndTheCaptureMethod) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  ASSERT_TRUE(openTabByKeys("advanced")) << lastReply_;
  EXPECT_TRUE(settingsTrue("!document.getElementById('general-email')")) << "General saved and left";
  key("Tab");
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'proxy-type-0'")) << settingsFocus();
  const std::string manual = "document.getElementById('proxy-host') && document.activeElement?.id === 'proxy-type-1'";
  key("Down");
  // A key lost on a loaded machine is pressed again, once, as pressUntil
  // does for the switches.
  if (!settingsTrue(manual) && settingsTrue("document.activeElement?.id === 'proxy-type-0'")) key("Down");
  ASSERT_TRUE(settingsTrue(manual)) << settingsFocus();
  key("Tab");
  key("Tab");
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'proxy-port'")) << settingsFocus();
  ASSERT_TRUE(typeInField("proxy-port", std::to_string(proxy_.port()))) << lastReply_;
  ASSERT_TRUE(openTabByKeys("general", false));
  EXPECT_TRUE(settingsTrue("document.getElementById('proxy-host-error')?.textContent === 'Invalid host' &&"
                           "document.documentElement.dataset.settingsTab === 'advanced' &&"
                           "!document.getElementById('proxy-port-error') &&"
                           "document.getElementById('proxy-port').value === '" + std::to_string(proxy_.port()) +
                           "'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 800, 600, "advanced-error"));
  activate(dialog);
  ASSERT_TRUE(evalSettings("document.getElementById('proxy-host').focus(); return 0;"));
  ASSERT_TRUE(typeInField("proxy-host", "127.0.0.1")) << lastReply_;
  key("Tab");
  key("Tab");
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'capture-method'")) << settingsFocus();
  key("End");
  EXPECT_TRUE(settingsTrue("document.getElementById('capture-method').value === 'gdi'")) << lastReply_;
}

// Escape closes it, and the screen object follows.
TEST_F(SettingsWindow, ClosesOnEscapeByItsCloseButtonAndByTheWindowManager) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  activate(dialog);
  key("Escape");
  ASSERT_TRUE(waitForSettingsGone());
  EXPECT_TRUE(waitForTrue("(await qrvPage.backend.screen.getState()).settingsShown === false")) << lastReply_;

  // By keys alone: Tab to the settings tile in the main window, Enter.
  activate(window);
  ASSERT_TRUE(eval("document.activeElement?.blur(); return 0;"));
  for (int i = 0; i < 12 && focused() != "settings"; ++i) {
    // Each Tab is waited for: one still on its way when the focus is looked
    // at moves it past the tile after the look (one a busy machine lost is
    // pressed again).
    ASSERT_TRUE(eval("window.qrvFocusWas = document.activeElement; return 0;")) << lastReply_;
    key("Tab");
    waitFor("document.activeElement !== window.qrvFocusWas", 40);
  }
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
  dialog = waitForSettings();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
}

// Signed in from the Profile tab (through the proxy now set), the meeting
// room's tabs appear.
TEST_F(SettingsWindow, SignedInFromTheProfileTabTheMeetingRoomsTabsAppear) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  activate(dialog);
  ASSERT_TRUE(openTabByKeys("profile"));
  key("Tab");
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'profile-login'")) << settingsFocus();
  ASSERT_TRUE(typeInField("profile-login", Testing::LocalService::kDemoEmail)) << lastReply_;
  key("Tab");
  ASSERT_TRUE(typeInField("profile-password", Testing::LocalService::kDemoPassword)) << lastReply_;
  key("Return");
  ASSERT_TRUE(settingsTrue("[...document.querySelectorAll('[role=\"tab\"]')].map((b) => b.dataset.tab).join() ==="
                           "'general,profile,audio,phone,video,meeting_settings,security,advanced,messages,updates' &&"
                           "Boolean(document.getElementById('profile-id')?.textContent) &&"
                           "Boolean(document.getElementById('profile-intl'))")) << lastReply_;
  // The invitation lists the international numbers.
  // Once the tab shows the account's value (the subscription comes after
  // the sign-in), the switch is turned.
  ASSERT_TRUE(settingsTrue("document.getElementById('profile-intl')?.checked === ((await (await (await "
                           "ScriptOM.settings).panel('profile')).invite_show_international_numbers) === 'on')"))
      << lastReply_;
  const bool intlBefore = chosen_.intlBefore = panelValue("profile", "p.invite_show_international_numbers") == "on";
  const std::string intlAfter = intlBefore ? "off" : "on";
  // The key is pressed again only when the switch did not move (a key lost
  // on a loaded machine).
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(evalSettings("document.getElementById('profile-intl').focus(); return 0;"));
    key("space");
    bool moved = false;
    for (int poll = 0; poll < 20 && !moved; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::optional<uie::Value> v = evalSettings(
          "const s = await (await ScriptOM.settings).getState();"
          "const p = await (await ScriptOM.settings).panel('profile');"
          "return s.subscriptionUpdating || (await p.invite_show_international_numbers) === '" + intlAfter + "';");
      moved = v && v->boolValue();
    }
    if (moved) break;
  }
  EXPECT_TRUE(waitForPanel("profile", "p.invite_show_international_numbers", intlAfter))
      << evalSettings("const e = document.activeElement; return e.tagName + '#' + e.id + ' ' + document.hasFocus() +"
                      "' ' + document.getElementById('profile-intl')?.checked;").value_or(uie::Value("?")).toUtf8();

  // General shows what a join uses: the account's address (the General
  // chapter left none of the user's), and the name the user gave there or
  // else the account's.
  activate(dialog);
  ASSERT_TRUE(openTabByKeys("general"));
  EXPECT_TRUE(settingsTrue("document.getElementById('general-email')?.value === '" +
                           std::string(Testing::LocalService::kDemoEmail) + "' &&"
                           "['Dana Demo', 'Jo Sample'].includes(document.getElementById('general-name')?.value)"))
      << evalSettings("const v = (id) => document.getElementById(id)?.value; return v('general-name') + ' | ' +"
                      "v('general-email');").value_or(uie::Value("?")).toUtf8();
  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 800, 600, "general-signed-in"));
  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 1280, 800, "general-signed-in"));
}

// Security: the code, saved by Enter; a new code protects every resource.
TEST_F(SettingsWindow, SecurityRefusesAShortCodeAndSavesTheMeetingCode) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  activate(dialog);
  ASSERT_TRUE(openTabByKeys("security"));
  key("Tab");
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'security-code'")) << settingsFocus();
  ASSERT_TRUE(typeInField("security-code", "12345")) << lastReply_;
  // A Return lost under load is pressed again (a refused code gives the same
  // error again).
  const std::string refused =
      "document.getElementById('security-code-error')?.textContent.startsWith('Invalid security code.')";
  bool saidRefused = false;
  for (int attempt = 0; attempt < 2 && !saidRefused; ++attempt) {
    key("Return");
    for (int i = 0; i < 100 && !saidRefused; ++i) {
      std::optional<uie::Value> v = evalSettings("return Boolean(" + refused + ");");
      saidRefused = v && v->boolValue();
      if (!saidRefused) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  EXPECT_TRUE(saidRefused) << lastReply_ << settingsFocus();
  // The refused code stays in the field, so that the next Save never sends
  // an emptied field, which would remove the stored code.
  EXPECT_TRUE(settingsTrue("document.getElementById('security-code')?.value === '12345' &&"
                           "document.getElementById('security-code-count')?.textContent === 'Characters: 5'"))
      << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 800, 600, "security-error"));
  activate(dialog);
  ASSERT_TRUE(evalSettings("document.getElementById('security-code').focus(); return 0;"));
  ASSERT_TRUE(typeInField("security-code", kMeetingCode)) << lastReply_;
  key("Return");
  EXPECT_TRUE(waitForPanel("security", "p.resourcePassword", kMeetingCode));
  EXPECT_TRUE(settingsTrue("document.getElementById('scope-meeting')?.checked === true")) << lastReply_;
}

// Meeting settings: wait for the host five minutes, by the list's keys.
TEST_F(SettingsWindow, MeetingSettingsWaitForTheHostByTheListsKeys) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  ASSERT_TRUE(openTabByKeys("meeting_settings"));
  ASSERT_TRUE(evalSettings("document.getElementById('ms-wait_for_host').focus(); return 0;"));
  // The list's type-ahead picks "5 minutes" (typed again if the key was lost).
  for (int attempt = 0; attempt < 2 && panelValue("meeting_settings", "p.wait_for_host") != "5m"; ++attempt) {
    ASSERT_TRUE(evalSettings("document.getElementById('ms-wait_for_host').focus(); return 0;"));
    type("5");
    waitForPanel("meeting_settings", "p.wait_for_host", "5m");
  }
  EXPECT_TRUE(waitForPanel("meeting_settings", "p.wait_for_host", "5m"))
      << evalSettings("const e = document.activeElement; return e.tagName + '#' + e.id + ' ' + document.hasFocus() +"
                      "' ' + document.getElementById('ms-wait_for_host')?.value;").value_or(uie::Value("?")).toUtf8();
}

// Phone: the account's number, the country list loaded as the tab comes
// on screen, ringing turned by the switch's key, the number copied by
// the Copy button's key.
TEST_F(SettingsWindow, PhoneTheNumberRingingCopyAndTheBlockedNumbers) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  activate(dialog);
  ASSERT_TRUE(openTabByKeys("phone"));
  ASSERT_TRUE(settingsTrue("document.getElementById('phone-number')?.textContent !== '' &&"
                           "document.getElementById('phone-domestic')?.textContent.includes('United States') &&"
                           "document.getElementById('phone-international')?.textContent.includes('Germany')"))
      << evalSettings("return document.getElementById('tabpanel').innerText;").value_or(uie::Value("?")).toUtf8();
  const std::string ringingBefore = panelValue("phone", "p.ringingEnabled");
  const std::string ringingAfter = chosen_.ringingAfter = ringingBefore == "true" ? "false" : "true";
  EXPECT_TRUE(pressUntil("phone-ringing", "space", "phone", "p.ringingEnabled", ringingAfter));
  EXPECT_TRUE(settingsTrue("document.getElementById('phone-ringing')?.checked === " + ringingAfter)) << lastReply_;
  const std::string number = panelValue("phone", "p.phoneNumber");
  ASSERT_TRUE(evalSettings("document.getElementById('phone-copy').focus(); return 0;"));
  key("Return");
  EXPECT_TRUE(settingsTrue("Boolean(document.getElementById('phone-copied'))")) << lastReply_;
  std::string clipboard;
  for (int i = 0; i < 100 && clipboard != number; ++i) {
    clipboard = readClipboard();
    if (clipboard != number) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(clipboard, number);
  // The numbers the phone contacts hold blocked, each with Unblock; Unblock
  // by keys takes the number off the list (pressed again if the key was
  // lost).
  const std::string tabText = "return document.getElementById('tabpanel').innerText;";
  ASSERT_TRUE(settingsTrue("document.getElementById('phone-blocked')?.textContent.includes('+1 900-555-0100')"))
      << evalSettings(tabText).value_or(uie::Value("?")).toUtf8();
  bool unblocked = false;
  for (int attempt = 0; attempt < 2 && !unblocked; ++attempt) {
    ASSERT_TRUE(evalSettings("document.getElementById('phone-unblock-0')?.focus(); return 0;"));
    key("Return");
    unblocked = settingsTrue("document.getElementById('phone-blocked-none') !== null");
  }
  EXPECT_TRUE(unblocked) << evalSettings(tabText).value_or(uie::Value("?")).toUtf8();
}

// Messages: the first-message notification by the radio group's arrow,
// link previews off by the switch's key; the panel holds all four.
TEST_F(SettingsWindow, MessagesTheFirstMessageNotificationAndLinkPreviews) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  activate(dialog);
  ASSERT_TRUE(openTabByKeys("messages"));
  ASSERT_TRUE(evalSettings("document.querySelector('input[name=\"chat-notification\"]:checked').focus(); return 0;"));
  const std::string firstChoice = panelValue("messages", "p.chatNotification");
  ASSERT_EQ(firstChoice, "All");
  EXPECT_TRUE(pressUntil("messages-notify-all", "Down", "messages", "p.chatNotification", "First"));
  const std::string previewsBefore = panelValue("messages", "p.linkPreviewShown");
  const std::string previewsAfter = chosen_.previewsAfter = previewsBefore == "true" ? "false" : "true";
  EXPECT_TRUE(pressUntil("messages-previews", "space", "messages", "p.linkPreviewShown", previewsAfter));
  EXPECT_EQ(panelValue("messages", "p.chatNotification"), "First") << "every change sends all four values";
}

// The signed-in tabs too: every control by Tab, snapshots at both sizes.
TEST_F(SettingsWindow, TheSignedInTabsByTabAndSnapshottedAtBothSizes) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  for (const char* id : {"profile", "phone", "meeting_settings", "security", "messages"}) {
    SCOPED_TRACE(id);
    activate(dialog);
    ASSERT_TRUE(openTabByKeys(id)) << settingsFocus() << " " << evalSettings("return document.hasFocus();")
                                                                        .value_or(uie::Value("?")).toUtf8();
    EXPECT_EQ(walkTab(id), "");
    ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 800, 600, std::string(id) + "-signed-in"));
    ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 1280, 800, std::string(id) + "-signed-in"));
  }
  activate(dialog);
  key("Escape");
  ASSERT_TRUE(waitForSettingsGone());
}

// A new start on the same home finds every value again.
TEST_F(SettingsWindow, ANewStartOnTheSameHomeFindsEveryValueAgain) {
  ASSERT_NO_FATAL_FAILURE(settingsHidden());
  const std::string& speaker = chosen_.speaker;
  const std::string& camera = chosen_.camera;
  const bool intlBefore = chosen_.intlBefore;
  const std::string& ringingAfter = chosen_.ringingAfter;
  const std::string& previewsAfter = chosen_.previewsAfter;
  EXPECT_EQ(stop(), 0);
  ASSERT_NO_FATAL_FAILURE(open("home"));
  clickOn("[data-action=\"settings\"]");
  const unsigned long dialog = waitForSettings();
  ASSERT_NE(dialog, 0u);
  const std::string proxyPort = std::to_string(proxy_.port());
  EXPECT_TRUE(settingsTrue("(await (await ScriptOM.audioDevices).getState()).currentPlayoutDevice === " +
                           uie::bridge::jsonQuote(speaker))) << lastReply_;
  EXPECT_TRUE(settingsTrue("(await (await ScriptOM.videoDevices).getState()).currentDeviceId === '" + camera + "'"))
      << lastReply_;
  EXPECT_TRUE(waitForPanel("meeting_settings", "p.wait_for_host", "5m"));
  EXPECT_EQ(panelValue("security", "p.resourcePassword"), kMeetingCode);
  EXPECT_EQ(panelValue("security", "(await p.resourcePasswordScope).meeting"), "true");
  EXPECT_EQ(panelValue("profile", "p.invite_show_international_numbers"), intlBefore ? "off" : "on");
  EXPECT_EQ(panelValue("messages", "p.chatNotification"), "First");
  EXPECT_EQ(panelValue("messages", "p.linkPreviewShown"), previewsAfter);
  EXPECT_TRUE(waitForPanel("phone", "p.ringingEnabled", ringingAfter));
  // The name given stays; no address was kept (the General chapter emptied
  // it), so the signed-in account's shows.
  EXPECT_TRUE(settingsTrue(
      "await (async () => { const s = await ScriptOM.settings; const g = await s.panel('general');"
      "  const a = await s.panel('advanced');"
      "  return (await g.name) === 'Jo Sample' && (await g.email) === '" + std::string(Testing::LocalService::kDemoEmail) +
      "' &&"
      "    (await g.getShortcutKeyLabel(150)) === 'Alt+Ctrl+M' && (await g.shortcutsEnabled) && (await a.proxyType) === 1 &&"
      "    (await a.proxyHost) === '127.0.0.1' && (await a.proxyPort) === " + proxyPort + " && (await a.captureMethod) === 'gdi'; })()"))
      << evalSettings("const s = await ScriptOM.settings; const g = await s.panel('general'); const a = await s.panel('advanced');"
                      "return [await g.name, await g.email, await g.getShortcutKeyLabel(150), await a.proxyType,"
                      "  await a.proxyHost, await a.proxyPort, await a.captureMethod].join(' | ');")
             .value_or(uie::Value("?")).toUtf8();
  activate(dialog);
  key("Escape");
  ASSERT_TRUE(waitForSettingsGone());
}

// The mute combination set in General holds after the new start: in A's
// own meeting (protected by the security code) with computer audio,
// Ctrl+Alt+M from the keyboard mutes A. A writes in the meeting's chat by
// keys and leaves; the report below is sent after all of it.
TEST_F(SettingsWindow, TheMuteShortcutAndAChatInTheProtectedMeeting) {
  ASSERT_NO_FATAL_FAILURE(settingsHidden());
  activate(window);
  clickOn("[data-action=\"host\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();
  ASSERT_TRUE(keyboardKeys({XK_Control_L, XK_Alt_L, XK_m}));
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'muted'")) << lastReply_ << log();
  EXPECT_NE(log().find("[shortcuts] Global shortcut"), std::string::npos);
  ASSERT_TRUE(waitForTrue("document.getElementById('tool-chat') !== null")) << lastReply_;
  clickOn("#tool-chat");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'chat'")) << lastReply_;
  clickOn("#chat-input");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'chat-input'")) << lastReply_;
  type(kChatText);
  ASSERT_TRUE(waitForTrue("document.getElementById('chat-input').value === " + uie::bridge::jsonQuote(kChatText)))
      << lastReply_;
  key("Return");
  // Sent once the chat service has it: it no longer waits in the panel.
  ASSERT_TRUE(waitForTrue("document.querySelector('#chat-messages .chat-text')?.textContent === " +
                          uie::bridge::jsonQuote(kChatText) + " &&"
                          "document.querySelector('#chat-messages .chat-message.pending') === null"))
      << lastReply_ << log();
  check("settings-run-meeting-chat-800x600");
  // A host alone with audio is asked by the program's own box.
  clickOn("#tool-leave");
  ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"yes\"]') !== null"))
      << lastReply_;
  clickOn("#modal-layer button[data-answer=\"yes\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home'")) << lastReply_ << log();
}

// "Report a problem..." from the tray's menu: the form by keys, an error
// beside the empty description, the report with the logs to the local
// tracker, its id; a refused upload gives the error view.
TEST_F(SettingsWindow, AProblemReportFromTheTrayGoesToTheTrackerWithoutSecrets) {
  ASSERT_NO_FATAL_FAILURE(settingsHidden());
  const unsigned short tracker = Testing::LocalService::portOf(service.reportTrackerUrl());
  ASSERT_TRUE(service.admin(tracker, "POST", "/_admin/tracker/reset", "{}").ok());
  ASSERT_EQ(control(R"({"cmd":"native","name":"trayItem","args":[7]})"), R"({"ok":true,"result":null})");
  unsigned long report = 0;
  for (int i = 0; i < 200 && !(report = windowHandle("report-issue")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(report, 0u) << control(R"({"cmd":"windows"})");
  ASSERT_TRUE(trueIn("report-issue", "document.documentElement.dataset.reportReady &&"
                                     "document.activeElement?.id === 'report-description'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotWindow("report-issue", "report-form", report, 800, 600, "form", true));
  ASSERT_NO_FATAL_FAILURE(snapshotWindow("report-issue", "report-form", report, 1280, 800, "form", true));
  activate(report);
  ASSERT_TRUE(evalIn("report-issue", "document.getElementById('report-send').focus(); return 0;"));
  key("Return");
  EXPECT_TRUE(trueIn("report-issue", "document.getElementById('report-description-error') &&"
                                     "document.activeElement?.id === 'report-description'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotWindow("report-issue", "report-form", report, 800, 600, "form-error", true));
  activate(report);
  type("The meeting froze");
  EXPECT_TRUE(trueIn("report-issue", "document.getElementById('report-description').value === 'The meeting froze'"))
      << lastReply_;
  key("Tab");
  ASSERT_TRUE(trueIn("report-issue", "document.activeElement?.id === 'report-contact'")) << lastReply_;
  ASSERT_TRUE(evalIn("report-issue", "const e = document.activeElement; e.select(); return 0;"));
  type("jo@example.test");
  // Every typed key in the field before the focus moves on (they may still be on their way).
  ASSERT_TRUE(trueIn("report-issue", "document.getElementById('report-contact').value === 'jo@example.test'"))
      << lastReply_;
  // A picture chosen in the file dialog, and a crash report of an earlier
  // run lying in the reports folder, go with the logs.
  const fs::path picture = root_ / "what-i-saw.png";
  {
    std::vector<uint8_t> png;
    ASSERT_TRUE(uie::Image::fromPixels(8, 8, std::vector<uint8_t>(8 * 8 * 4, 0x7F))->save(uie::Image::Encoding::Png, png));
    std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  const fs::path reports = root_ / "data" / "QRV" / "crashpad" / "db" / "reports";
  fs::create_directories(reports);
  std::ofstream(reports / "earlier.dmp", std::ios::binary) << "MDMP a dump of an earlier crash";
  ASSERT_TRUE(evalIn("report-issue", "document.getElementById('report-image').focus(); return 0;"));
  key("Return");
  ASSERT_NO_FATAL_FAILURE(chooseInFileDialog(picture));
  activate(report);
  ASSERT_TRUE(trueIn("report-issue", "document.getElementById('report-image-name')?.textContent === 'what-i-saw.png'"))
      << lastReply_;
  // Return on Send; a key lost on a busy machine leaves the form as it was,
  // and is pressed again (a taken one leaves the form at once).
  bool left = false;
  for (int attempt = 0; attempt < 3 && !left; ++attempt) {
    ASSERT_TRUE(evalIn("report-issue", "document.getElementById('report-send').focus(); return 0;"));
    activate(report);
    key("Return");
    left = trueIn("report-issue", "document.documentElement.dataset.reportView !== 'report'");
  }
  ASSERT_TRUE(left) << lastReply_;
  ASSERT_TRUE(trueIn("report-issue", "document.documentElement.dataset.reportView === 'result' &&"
                                     "document.getElementById('report-id')?.textContent === '1'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotWindow("report-issue", "report-close", report, 800, 600, "result", false));
  // The issue names the compressed log; no secret of this run is in it.
  const auto listing = uie::parseJson(service.admin(tracker, "GET", "/_admin/tracker").body);
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->getOr("issues").length(), 1u);
  const std::string issue = listing->getOr("issues").at(0).getOr("body").toUtf8();
  EXPECT_NE(issue.find("\"description\":\"Contact: jo@example.test\\r\\nInstallation_id: "), std::string::npos) << issue;
  EXPECT_NE(issue.find("The meeting froze"), std::string::npos) << issue;
  EXPECT_NE(issue.find(".log.gz\",\"content_type\":\"application/gzip\""), std::string::npos) << issue;
  // The uploads in their order, as the issue names them: the log, the
  // picture as it was chosen, the crash report compressed.
  const auto named = uie::parseJson(issue);
  ASSERT_TRUE(named) << issue;
  const uie::Value files = named->getOr("issue").getOr("uploads");
  std::vector<std::string> names;
  for (size_t i = 0; i < files.length(); ++i)
    names.push_back(files.at(i).getOr("filename").toUtf8() + " " + files.at(i).getOr("content_type").toUtf8());
  EXPECT_EQ(names, (std::vector<std::string>{"QRV.log.gz application/gzip", "what-i-saw.png image/png",
                                             "earlier.dmp.gz application/gzip"}));
  const auto uploads = listing->getOr("uploads");
  ASSERT_EQ(uploads.length(), 3u);
  const auto content = [&](size_t i) {
    std::ifstream in(uploads.at(i).getOr("path").toUtf8(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::ifstream chosen(picture, std::ios::binary);
  EXPECT_EQ(content(1), std::string((std::istreambuf_iterator<char>(chosen)), std::istreambuf_iterator<char>()));
  EXPECT_EQ(qrv_test::gunzip(content(2)), "MDMP a dump of an earlier crash");
  const std::string uploadedLog = qrv_test::gunzip(content(0));
  EXPECT_FALSE(uploadedLog.empty());
  // The whole of it: the tracker keeps a body only once all of it has come.
  EXPECT_NE(uploadedLog, "<not gzip>") << content(0).size() << " bytes kept";
  // The log spans the meeting and its chat ...
  EXPECT_NE(uploadedLog.find("[shortcuts] Global shortcut"), std::string::npos);
  EXPECT_NE(uploadedLog.find("[meeting] Session ended."), std::string::npos);
  // ... and neither the issue nor any upload, unpacked, holds a secret of
  // this run: the sign-in's password, the meeting's code, the chat message,
  // the account's chat token, the tracker's password, the program's default
  // crash-upload token, nor any access or refresh token the local service
  // issued (its tokens are "at-" or "rt-" and 32 URL-safe characters).
  std::vector<std::pair<std::string, std::string>> sent{{"the issue", issue}};
  for (size_t i = 0; i < uploads.length(); ++i) {
    const std::string name = files.at(i).getOr("filename").toUtf8();
    sent.emplace_back(name, name.ends_with(".gz") ? qrv_test::gunzip(content(i)) : content(i));
  }
  for (const auto& [name, unpacked] : sent) {
    SCOPED_TRACE(name);
    for (const char* secret : {Testing::LocalService::kDemoPassword, kMeetingCode, kChatWord,
                               "ws-demo-token", "local-tracker-password",
                               "6c0a3f7e2b9d41c58e07a1f4d3b6925c7e8f0a1b2c3d4e5f60718293a4b5c6d7"})
      EXPECT_EQ(unpacked.find(secret), std::string::npos) << secret;
    EXPECT_EQ(Testing::LocalService::issuedTokenIn(unpacked), "");
  }
  activate(report);
  key("Escape");
  for (int i = 0; i < 200 && windowHandle("report-issue"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(windowHandle("report-issue"), 0u);
}

// The report's window again, with every upload refused.
TEST_F(SettingsWindow, ARefusedUploadShowsTheErrorView) {
  ASSERT_NO_FATAL_FAILURE(settingsHidden());
  const unsigned short tracker = Testing::LocalService::portOf(service.reportTrackerUrl());
  unsigned long report = 0;
  ASSERT_TRUE(service.admin(tracker, "POST", "/_admin/tracker/modes", R"({"uploads": "error"})").ok());
  ASSERT_EQ(control(R"({"cmd":"native","name":"trayItem","args":[7]})"), R"({"ok":true,"result":null})");
  for (int i = 0; i < 200 && !(report = windowHandle("report-issue")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(report, 0u);
  ASSERT_TRUE(trueIn("report-issue", "document.documentElement.dataset.reportReady")) << lastReply_;
  ASSERT_TRUE(evalIn("report-issue", "document.getElementById('report-description').value = 'Again';"
                                     "document.getElementById('report-send').click(); return 0;"));
  ASSERT_TRUE(trueIn("report-issue", "document.documentElement.dataset.reportView === 'error' &&"
                                     "document.activeElement?.id === 'report-close'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotWindow("report-issue", "report-error", report, 800, 600, "error", false));
  EXPECT_EQ(uie::parseJson(service.admin(tracker, "GET", "/_admin/tracker").body)->getOr("issues").length(), 1u);
  activate(report);
  key("Escape");
  for (int i = 0; i < 200 && windowHandle("report-issue"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The profile's support badge switch, by the keyboard: the account's
// customization on the service follows, and the switch back restores it.
TEST_F(SettingsWindow, TheProfilesSupportBadgeSwitchTakesTheKeyboard) {
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  activate(dialog);
  ASSERT_TRUE(openTabByKeys("profile"));
  // The switch as the subscription has it, taken before each press from
  // what the tab shows then: it is off while the subscription updates (a
  // key pressed then does nothing), and the subscription may still change
  // it after the tab opened (the sign-in's loads come in late on a busy
  // machine).
  const std::string settled =
      "(async () => { const p = await (await ScriptOM.settings).panel('profile');"
      "  const box = document.getElementById('profile-support-badge');"
      "  return Boolean(box && !box.disabled && (await p.meeting)?.id &&"
      "                 box.checked === (await p.supportBadgeVisible)); })()";
  bool first = false;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(settingsTrue("await " + settled)) << lastReply_;
    const bool shown = panelValue("profile", "p.supportBadgeVisible") == "true";
    if (round == 0) first = shown;
    const std::string want = shown ? "false" : "true";
    EXPECT_TRUE(pressUntil("profile-support-badge", "space", "profile", "p.supportBadgeVisible", want))
        << panelValue("profile", "p.supportBadgeVisible") << "\n" << [&] {
             // What the program asked of the service, and the switch now.
             std::string out, all = log();
             std::istringstream in(all);
             for (std::string line; std::getline(in, line);)
               if (line.find("[account] updateSubscription") != std::string::npos) out += line + "\n";
             return out + evalSettings("return document.getElementById('profile-support-badge')?.outerHTML + ' ' +"
                                       " document.activeElement?.id;").value_or(uie::Value()).toUtf8();
           }();
    EXPECT_TRUE(settingsTrue("document.getElementById('profile-support-badge')?.checked === " + want +
                             " && !document.getElementById('profile-support-badge').disabled"));
  }
  // The second press put it back.
  EXPECT_EQ(panelValue("profile", "p.supportBadgeVisible"), first ? "true" : "false");
  activate(dialog);
  key("Escape");
  ASSERT_TRUE(waitForSettingsGone());
}

// Hebrew chosen on the General tab: the windows start again laid out right
// to left (the sidebar on the right, the text starting on the right), the
// settings too; English again puts them back.
TEST_F(SettingsWindow, AHebrewInterfaceIsLaidOutRightToLeftAndEnglishPutsItBack) {
  const auto chooseLanguage = [&](const std::string& code) {
    unsigned long dialog = settingsShown();
    ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
    activate(dialog);
    ASSERT_TRUE(openTabByKeys("general"));
    ASSERT_TRUE(evalSettings("const s = document.getElementById('general-lang'); s.value = '" + code +
                             "'; s.dispatchEvent(new Event('change', {bubbles: true})); return 0;"));
    // On failure: the panel's language and choice, and what the tab shows.
    ASSERT_TRUE(settingsTrue("document.getElementById('language-apply') !== null"))
        << lastReply_ << "\n"
        << evalSettings("const p = await (await ScriptOM.settings).panel('general');"
                        "return [await p.language, await p.isNewLanguage, document.getElementById('general-lang')?.value,"
                        "  document.documentElement.dataset.settingsDrawn,"
                        "  document.getElementById('tabpanel')?.innerText.slice(0, 200)].join(' | ');")
               .value_or(uie::Value())
               .toUtf8();
    clickIn("settings", "#language-apply");
    ASSERT_TRUE(waitForSettingsGone());
    // The main window opens again in the new language: asked until it answers.
    bool again = false;
    for (int i = 0; i < 150 && !again; ++i) {
      std::optional<uie::Value> v = eval("return document.documentElement.dataset.ready === 'true' &&"
                                         "(await (await ScriptOM.i18n).lang) === '" + code + "';");
      again = v && v->boolValue();
      if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(again) << lastReply_ << log();
    window = windowHandle("main");
    activate(window);
  };
  const std::string sidebarSide =
      "(() => { const s = document.getElementById('sidebar').getBoundingClientRect(),"
      " v = document.getElementById('view').getBoundingClientRect(); return s.left >= v.right - 1 ? 'right' :"
      " s.right <= v.left + 1 ? 'left' : 'over'; })()";
  ASSERT_NO_FATAL_FAILURE(settingsHidden());
  ASSERT_NO_FATAL_FAILURE(chooseLanguage("he"));
  ASSERT_TRUE(waitForTrue("document.documentElement.dir === 'rtl' && document.documentElement.lang === 'he' && " +
                          sidebarSide + " === 'right'"))
      << pageState() << eval("return " + sidebarSide + ";").value_or(uie::Value("?")).toUtf8();
  // The home page's text starts on the right.
  EXPECT_TRUE(waitForTrue("getComputedStyle(document.querySelector('.screen-title')).direction === 'rtl'"));
  check("rtl-home-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("rtl-home-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  if (eval("return document.querySelector('#sidebar [data-screen=\"phone\"]') !== null;").value_or(uie::Value(false))
          .boolValue()) {
    ASSERT_NO_FATAL_FAILURE(openScreen("phone"));
    check("rtl-phone-800x600");
    ASSERT_NO_FATAL_FAILURE(openScreen("home"));
  }
  unsigned long dialog = settingsShown();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  EXPECT_TRUE(settingsTrue("document.documentElement.dir === 'rtl'"));
  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 800, 600, "rtl-general"));
  activate(dialog);
  key("Escape");
  ASSERT_TRUE(waitForSettingsGone());
  ASSERT_NO_FATAL_FAILURE(chooseLanguage("en"));
  EXPECT_TRUE(waitForTrue("document.documentElement.dir === 'ltr' && " + sidebarSide + " === 'left'")) << pageState();
}

// Settings opened by a real click and closed by Escape many times in a row
// (five, or QRV_TEST_SETTINGS_OPENINGS: each opening starts a page process,
// so fifty take minutes): the program never ends and every opening draws its
// tab. Then the web process that the opening window starts is killed: the
// program stays, the window says its page stopped and offers to try again (a
// notice of its own, drawn without the page), the log says why, and Return on
// the notice's button brings the page back.
TEST_F(SettingsWindow, OpeningsInARowAndAKilledPageProcessLeaveTheProgramRunning) {
  ASSERT_NO_FATAL_FAILURE(settingsHidden());
  const char* asked = std::getenv("QRV_TEST_SETTINGS_OPENINGS");
  const int openings = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 5;
  for (int round = 1; round <= openings; ++round) {
    SCOPED_TRACE("opening " + std::to_string(round));
    activate(window);
    clickOn("[data-action=\"settings\"]");
    const unsigned long dialog = waitForSettings();
    ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})") << log();
    activate(dialog);
    key("Escape");
    ASSERT_TRUE(waitForSettingsGone()) << log();
    ASSERT_FALSE(ended(std::chrono::seconds(0))) << log();
  }
  EXPECT_EQ(log().find("web process of"), std::string::npos) << log();

  // The window's own process, killed once it runs, while the window opens.
  std::set<std::string> before;
  for (const std::string& pid : qrv_test::webProcessesOf(std::to_string(pid_))) before.insert(pid);
  activate(window);
  clickOn("[data-action=\"settings\"]");
  std::string victim;
  for (int i = 0; i < 400 && victim.empty(); ++i) {
    for (const std::string& pid : qrv_test::webProcessesOf(std::to_string(pid_)))
      if (!before.count(pid)) victim = pid;
    if (victim.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_FALSE(victim.empty()) << "no new web process for the settings window";
  // Killed only once it runs the page's script: a page process that dies
  // before it has told the web engine who it is ends the whole program
  // with the engine's own abort, which no handler of ours can catch.
  bool running = false;
  for (int i = 0; i < 400 && !running; ++i) {
    running = windowHandle("settings") != 0 && evalSettings("return 1;").has_value();
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(running) << "the settings window's page never ran" << log();
  ASSERT_EQ(::kill(std::stoi(victim), SIGKILL), 0);
  const auto stopped = [this] {
    std::optional<uie::Value> list = uie::parseJson(control(R"({"cmd":"windows"})"));
    const uie::Value windows = list ? list->getOr("result") : uie::Value();
    for (size_t i = 0; i < windows.length(); ++i)
      if (windows.at(i).getOr("id").toUtf8() == "settings") return windows.at(i).getOr("stopped").boolValue();
    return false;
  };
  bool shown = false;
  for (int i = 0; i < 200 && !(shown = stopped()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(shown) << control(R"({"cmd":"windows"})") << log();
  ASSERT_FALSE(ended(std::chrono::seconds(1))) << log();
  EXPECT_NE(log().find("[om] web process of this://app/settings"), std::string::npos) << log();
  EXPECT_NE(log().find("says its page stopped and offers to try again"), std::string::npos) << log();
  // The main window's page is untouched.
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home'")) << lastReply_;
  const unsigned long dialog = windowHandle("settings");
  ASSERT_NE(dialog, 0u);
  {
    const std::string path = keptSnapshot("settings-page-stopped.png");
    ASSERT_EQ(control(R"({"cmd":"snapshot","window":"settings","mode":"screen","path":)" + uie::bridge::jsonQuote(path) +
                      "}"),
              R"({"ok":true,"result":null})");
    std::shared_ptr<uie::Image> image = uie::Image::decode(fileBytes(path));
    ASSERT_TRUE(image);
    EXPECT_FALSE(looksBlank(*image)) << "the notice is drawn: " << path;
  }

  // Try again: the page comes back in a new process, and works.
  activate(dialog);
  key("Return");
  ASSERT_NE(waitForSettings(), 0u) << control(R"({"cmd":"windows"})") << log();
  EXPECT_FALSE(stopped());
  EXPECT_NE(log().find("after its web process ended"), std::string::npos);
  activate(dialog);
  key("Escape");
  ASSERT_TRUE(waitForSettingsGone()) << log();
  EXPECT_EQ(stop(), 0);
}

// The update the local service offers, said by a bar above the home screen:
// View update opens the settings on the updates tab; closed by the keyboard,
// the bar stays closed for the run.
TEST_F(SettingsWindow, TheUpdateBannerAboveTheHomeOpensTheUpdatesTabAndStaysClosedOnceClosed) {
  ASSERT_NO_FATAL_FAILURE(settingsHidden());
  activate(window);
  const std::string bar = "document.getElementById('update-banner')";
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen === 'home' && " + bar +
                          "?.hidden === false && (await (await ScriptOM.screen).getCurrentBanner()) === 'update_available'"))
      << pageState();
  // Above the screen, nothing of the home page under it.
  EXPECT_TRUE(waitForTrue("(() => { const b = " + bar + ".getBoundingClientRect(), v = document.getElementById('view')"
                          ".getBoundingClientRect(); return b.bottom <= v.top + 1 && b.height > 0; })()"))
      << pageState();
  check("update-banner-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeTo(1280, 800));
  check("update-banner-1280x800");
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
  clickOn("#update-banner [data-action=\"view-update\"]");
  const unsigned long dialog = waitForSettings();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  EXPECT_TRUE(settingsTrue("document.documentElement.dataset.settingsDrawn === 'updates'"))
      << evalSettings("return document.documentElement.dataset.settingsDrawn;").value_or(uie::Value("?")).toUtf8();
  activate(dialog);
  key("Escape");
  ASSERT_TRUE(waitForSettingsGone());
  activate(window);
  ASSERT_TRUE(eval("document.querySelector('#update-banner [data-action=\"close-update-banner\"]').focus(); return 0;"));
  key("Return");
  ASSERT_TRUE(waitForTrue(bar + ".hidden === true && (await (await ScriptOM.screen).getCurrentBanner()) === ''"))
      << pageState();
  // Another screen and back: still closed.
  clickOn("[data-action=\"join\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'join_meeting'")) << pageState();
  key("Escape");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home'")) << pageState();
  EXPECT_TRUE(waitForTrue(bar + ".hidden === true")) << pageState();
}

// The version the local service offers, with an installer for it that
// installs into a throw-away root of the test's.
class SettingsUpdate : public SettingsDriver {
 protected:
  bool offersInstaller() const override { return true; }
  // The bytes as base64, for the configuration server's file route.
  static std::string base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (size_t i = 0; i < bytes.size(); i += 3) {
      uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
      encoded += kAlphabet[(n >> 18) & 63];
      encoded += kAlphabet[(n >> 12) & 63];
      encoded += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
      encoded += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return encoded;
  }
};

TEST_F(SettingsUpdate, UpdateInstallsTheOfferedVersionWhileTheUpdateScreenShowsItsSteps) {
  ASSERT_NO_FATAL_FAILURE(open("home"));
  // The same installer, its second kilobyte held back for a while, so that
  // the download's share can be seen.
  const unsigned short config = Testing::LocalService::portOf(service.configUrl());
  const auto offered = Testing::LocalService::exchange(config, "GET", "/updates/qrv-setup.bin");
  ASSERT_EQ(offered.status, 200);
  ASSERT_GT(offered.body.size(), 1024u);
  ASSERT_TRUE(service.admin(config, "POST", "/_admin/config/files",
                            R"({"path": "/updates/qrv-setup.bin", "slow_ms": 4000, "base64": ")" +
                                base64(offered.body) + R"("})").ok());

  clickOn("[data-action=\"settings\"]");
  unsigned long dialog = waitForSettings();
  ASSERT_NE(dialog, 0u);
  activate(dialog);
  ASSERT_TRUE(openTabByKeys("updates")) << settingsFocus();
  ASSERT_TRUE(settingsTrue("document.getElementById('updates-update')?.disabled === false")) << lastReply_;
  // The main window behind the dialog on its update screen, before anything runs.
  ASSERT_TRUE(eval("await qrvPage.backend.screen.goToScreen('update'); return 0;")) << lastReply_;
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.updateStep === 'updating' &&"
                          "document.getElementById('update-status')?.textContent === 'Preparing the update…'"))
      << pageState();

  activate(dialog);
  ASSERT_NO_FATAL_FAILURE(clickInUntil("settings", "#updates-update",
                                       "document.getElementById('updates-update')?.disabled === true"));
  // The download: its share in the tab and on the update screen, the same.
  ASSERT_TRUE(settingsTrue("/^Downloading the update: [1-9][0-9]?%$/.test("
                           "document.querySelector('#updates-progress + span')?.textContent ?? '') &&"
                           "document.getElementById('updates-update')?.disabled === true"))
      << evalSettings("return document.getElementById('tabpanel').innerText;").value_or(uie::Value("?")).toUtf8();
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.updateStep === 'loading' &&"
                          "/^Downloading the update: [1-9][0-9]?%$/.test(document.getElementById('update-status')?.textContent) &&"
                          "Number(document.getElementById('update-bar')?.value) > 0"))
      << pageState();
  ASSERT_NO_FATAL_FAILURE(snapshot("update-screen-downloading-800x600"));

  // Checked against its digest, the installer is handed over and the
  // program closes; the installer puts the offered version into the root.
  EXPECT_EQ(ended(std::chrono::seconds(60)), std::optional<int>(0)) << log();
  const fs::path installed = updateRoot() / "opt" / "quorvane" / "VERSION";
  for (int i = 0; i < 200 && !fs::exists(installed); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream version(installed);
  std::string text((std::istreambuf_iterator<char>(version)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "9.9.9\n");
  std::ifstream steps(updateRoot() / "install.log");
  std::string logged((std::istreambuf_iterator<char>(steps)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, "started -u 10\nverified\nunpacked\ninstalled 9.9.9\n");
  const std::string programLog = log();
  EXPECT_NE(programLog.find("[update] must update using service"), std::string::npos);
}

// The background effects as the local service offers them, with their
// add-on, for the signed-in demo user; the pictures a test adds are plain
// colours, so that the preview shows which one is in use.
class SettingsBackgrounds : public SettingsDriver {
 protected:
  bool offersEffectsAddon() const override { return true; }
  // The user's pictures folder as the desktop names it (in the file the
  // program reads at its start).
  fs::path picturesFolder() const { return root_ / "Bilder"; }
  void namePicturesFolder() {
    fs::create_directories(root_ / ".config");
    std::ofstream(root_ / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  }
  // A picture of one colour (red, green, blue) in the pictures folder.
  fs::path colourPicture(const std::string& name, std::array<uint8_t, 3> rgb) {
    const fs::path path = picturesFolder() / name;
    fs::create_directories(path.parent_path());
    std::vector<uint8_t> bgra;
    for (int i = 0; i < 64 * 36; ++i) bgra.insert(bgra.end(), {rgb[2], rgb[1], rgb[0], 0xFF});
    std::vector<uint8_t> png;
    const std::shared_ptr<uie::Image> image = uie::Image::fromPixels(64, 36, std::move(bgra));
    if (!image || !image->save(uie::Image::Encoding::Png, png)) return {};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    return path;
  }
  // The background state's value, or the state whole as JSON.
  std::string background(const std::string& key = "") {
    std::optional<uie::Value> v = evalSettings("const s = await (await ScriptOM.virtualBackground).getState();"
                                               "return " + (key.empty() ? std::string("JSON.stringify(s)") :
                                                            "String(s." + key + ")") + ";");
    return v ? v->toUtf8() : "? " + lastReply_;
  }
  // A real click on the control, scrolled into the tab's view first.
  void press(const std::string& selector) {
    ASSERT_TRUE(evalSettings("document.querySelector('" + selector + "').scrollIntoView({block: 'center'}); return 0;"))
        << selector << ": " << lastReply_;
    clickIn("settings", selector);
  }
  // Clicks the control until the condition holds: the tab is drawn anew
  // on each news of the backgrounds (the add-on's installation, the camera
  // starting), and a click whose press and release find different
  // elements is no click. Whether the condition came to hold.
  bool pressUntil(const std::string& selector, const std::string& condition) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      press(selector);
      if (settingsTrue(condition)) return true;
    }
    return false;
  }
  static bool fileDialogShown() { return uie::gtk::xdotool({"search", "--name", "Open File"}); }
  // How many file dialogs the program has opened.
  size_t dialogsOpened() {
    const std::string text = log(), line = "[om] The file dialog \"Open File\" opens";
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
    return n;
  }
  // Add a picture: a click on Add (again when the click found the tab
  // redrawn), the dialog opened in the pictures folder, the file named in it.
  void addPicture(const fs::path& file) {
    // Add does nothing while the backgrounds are not offered (their state
    // not in yet on a busy machine).
    ASSERT_TRUE(settingsTrue("(await (await ScriptOM.virtualBackground).getState())?.visible !== false &&"
                             "!(await (await ScriptOM.virtualBackground).getState())?.disabled_custom"))
        << lastReply_;
    // A loaded machine can take well over ten seconds to show the dialog:
    // Add is pressed again only while the program has opened none since
    // the press (its log says so at once), never while a dialog is on its
    // way, which would stand over Add for the next press.
    const size_t before = dialogsOpened();
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
      ASSERT_NO_FATAL_FAILURE(press("#video-background-add"));
      for (int i = 0; i < 100 && !(opened = dialogsOpened() > before); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(opened) << "Add opens no file dialog\n" << log();
    const std::string text = log();
    const size_t last = text.rfind("[om] The file dialog \"Open File\" opens");
    EXPECT_EQ(text.substr(last, text.find('\n', last) - last),
              "[om] The file dialog \"Open File\" opens in " + picturesFolder().string());
    ASSERT_NO_FATAL_FAILURE(chooseInFileDialog(file));
  }
  // Each picture's label in the tab, as "effect=label", in the tab's order.
  std::string pictureLabels() {
    std::optional<uie::Value> v = evalSettings(
        "return [...document.querySelectorAll('label.background-choice')].filter((l) => l.querySelector('img'))"
        ".map((l) => l.querySelector('input').value + '=' + l.querySelector('span').textContent).join('\\n');");
    return v ? v->toUtf8() : "? " + lastReply_;
  }
  // The labels the user's own pictures must show, numbered as given (in
  // that order), after the built-in ones.
  std::string ownLabels(const std::vector<std::pair<int, std::string>>& numbered) {
    std::string out = builtInLabels_;
    for (const auto& [n, effect] : numbered)
      out += (out.empty() ? "" : "\n") + effect + "=Your picture " + std::to_string(n);
    return out;
  }
  // The effect of the user's own picture that is not among those known.
  std::string newOwnEffect(const std::vector<std::pair<int, std::string>>& known) {
    std::optional<uie::Value> v = evalSettings(
        "const s = await (await ScriptOM.virtualBackground).getState();"
        "return s.tiles.filter((t) => t.isCustom).map((t) => t.effect).join('\\n');");
    std::istringstream lines(v ? v->toUtf8() : "");
    for (std::string line; std::getline(lines, line);)
      if (std::none_of(known.begin(), known.end(), [&](const auto& k) { return k.second == line; })) return line;
    return "";
  }
  std::string builtInLabels_;
  // The preview's mean colour (red, green, blue) on the screen.
  std::optional<std::array<double, 3>> previewColour(unsigned long dialog) {
    std::optional<uie::Value> box = evalSettings(
        "const p = document.getElementById('video-preview'); p.scrollIntoView({block: 'center'});"
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
        "const b = p.getBoundingClientRect();"
        "return [Math.round(b.left) + 8, Math.round(b.top) + 8, Math.floor(b.width) - 16, Math.floor(b.height) - 16];");
    if (!box || !box->isArray() || box->length() != 4) return std::nullopt;
    std::optional<ScreenRegion> r = ScreenRegion::grab(dialog, box->at(0).intReading().value_or(0),
                                                       box->at(1).intReading().value_or(0),
                                                       box->at(2).intReading().value_or(0),
                                                       box->at(3).intReading().value_or(0));
    if (!r) return std::nullopt;
    return std::array<double, 3>{r->mean(0), r->mean(1), r->mean(2)};
  }
  // Waits until the preview shows about that colour.
  bool previewShows(unsigned long dialog, std::array<uint8_t, 3> rgb, std::string& seen) {
    for (int i = 0; i < 150; ++i) {
      if (auto c = previewColour(dialog)) {
        seen = std::to_string(int((*c)[0])) + "," + std::to_string(int((*c)[1])) + "," + std::to_string(int((*c)[2]));
        if (std::abs((*c)[0] - rgb[0]) < 30 && std::abs((*c)[1] - rgb[1]) < 30 && std::abs((*c)[2] - rgb[2]) < 30)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

// Settings → Video with the user's own pictures, by real clicks and the
// real file dialog, which opens in the user's pictures folder: Blur
// installs the effects; a picture added shows as the user's own, chosen it
// covers the preview; removed while in use, Blur takes its place and no
// tooltip stays. Five pictures of their own, each keeping its label as the
// next come, disable Add, whose click then opens no dialog. One removed,
// the others keep their labels, and the next one added takes the free one.
// The paths typed into the dialogs leave the terminal free of the toolkit's
// warnings.
TEST_F(SettingsBackgrounds, OwnPicturesAddedChosenRemovedAndASixthRefused) {
  const fs::path terminal = root_ / "terminal.txt";
  captureOutputIn(terminal);
  namePicturesFolder();
  ASSERT_NO_FATAL_FAILURE(open("home"));
  clickOn("[data-action=\"settings\"]");
  const unsigned long dialog = waitForSettings();
  ASSERT_NE(dialog, 0u) << control(R"({"cmd":"windows"})");
  activate(dialog);
  // Signed in from the Profile tab: the effects are the signed-in user's.
  ASSERT_TRUE(openTabByKeys("profile"));
  key("Tab");
  ASSERT_TRUE(settingsTrue("document.activeElement?.id === 'profile-login'")) << settingsFocus();
  ASSERT_TRUE(typeInField("profile-login", Testing::LocalService::kDemoEmail)) << lastReply_;
  key("Tab");
  ASSERT_TRUE(typeInField("profile-password", Testing::LocalService::kDemoPassword)) << lastReply_;
  key("Return");
  ASSERT_TRUE(settingsTrue("Boolean(document.getElementById('profile-id')?.textContent)")) << lastReply_;
  ASSERT_TRUE(openTabByKeys("video")) << settingsFocus();
  ASSERT_TRUE(settingsTrue("Boolean(document.querySelector('input[name=\"video-background\"][value=\"blur\"]')) &&"
                           "!document.querySelector('input[name=\"video-background\"][value=\"blur\"]').disabled"))
      << background();
  EXPECT_TRUE(settingsTrue("document.getElementById('video-background-add')?.disabled === false")) << lastReply_;

  // Blur installs the add-on and its built-in pictures.
  ASSERT_TRUE(pressUntil("label.background-choice:has(input[value=\"blur\"])",
                         "(await (await ScriptOM.virtualBackground).getState()).selected === 'blur'"))
      << background();
  ASSERT_TRUE(settingsTrue("(await (await ScriptOM.virtualBackground).getState()).selected === 'blur' &&"
                           "(await (await ScriptOM.virtualBackground).getState()).install_progress === 0 &&"
                           "(await (await ScriptOM.virtualBackground).getState()).tiles.length === 3 &&"
                           "document.querySelector('input[name=\"video-background\"][value=\"blur\"]')?.checked === true"))
      << background() << "\n" << log();

  // A picture of the user's own, added through the dialog.
  const std::array<uint8_t, 3> magenta{220, 40, 200};
  const fs::path first = colourPicture("My holiday.png", magenta);
  ASSERT_FALSE(first.empty());
  ASSERT_NO_FATAL_FAILURE(addPicture(first));
  activate(dialog);
  ASSERT_TRUE(settingsTrue("(await (await ScriptOM.virtualBackground).getState()).tiles.filter((t) => t.isCustom)"
                           ".length === 1 && Boolean(document.getElementById('video-background-remove-1'))"))
      << background() << "\n" << log();
  const std::string own = background("tiles.find((t) => t.isCustom).effect");
  const fs::path folder = fs::path(own).parent_path();
  EXPECT_EQ(folder.filename(), "virtual_backgrounds") << own;
  EXPECT_TRUE(fs::exists(own)) << own;
  // Added, not chosen: Blur stays until the user picks it.
  EXPECT_EQ(background("selected"), "blur");
  ASSERT_TRUE(settingsTrue("[...document.querySelectorAll('label.background-choice span')].map((s) => s.textContent)"
                           ".join() === 'None,Blur,Picture 1,Picture 2,Picture 3,Your picture 1' &&"
                           "document.getElementById('video-background-remove-1').getAttribute('aria-label') ==="
                           "'Remove your picture 1'")) << lastReply_;

  // Chosen, it covers the preview.
  ASSERT_TRUE(pressUntil("label.background-choice:has(input[value=" + uie::bridge::jsonQuote(own) + "])",
                         "(await (await ScriptOM.virtualBackground).getState()).selected === " + uie::bridge::jsonQuote(own)))
      << background() << "\n" << log();
  std::string seen;
  EXPECT_TRUE(previewShows(dialog, magenta, seen)) << "the preview's colour: " << seen;
  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 800, 600, "video-own-picture"));
  ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, 1280, 800, "video-own-picture"));

  // Removed while in use: Blur takes its place, the file goes, and the
  // remove button's tip goes with it.
  activate(dialog);
  ASSERT_TRUE(pressUntil("#video-background-remove-1",
                         "(await (await ScriptOM.virtualBackground).getState()).tiles.every((t) => !t.isCustom)"))
      << background();
  EXPECT_EQ(tooltipStaysAway(), "");
  ASSERT_TRUE(settingsTrue("(await (await ScriptOM.virtualBackground).getState()).selected === 'blur' &&"
                           "(await (await ScriptOM.virtualBackground).getState()).tiles.every((t) => !t.isCustom) &&"
                           "document.querySelector('input[name=\"video-background\"][value=\"blur\"]')?.checked === true &&"
                           "!document.getElementById('video-background-remove-1') &&"
                           // The focus waits on Add, which the removed picture's button had.
                           "document.activeElement?.id === 'video-background-add'"))
      << background() << "\n" << lastReply_;
  EXPECT_FALSE(fs::exists(own)) << own;
  EXPECT_FALSE(previewShows(dialog, magenta, seen)) << "the preview still shows the removed picture: " << seen;

  // Five of their own, numbered as they come: a picture keeps its label as
  // the next ones are added. Add is then disabled, with the reason.
  builtInLabels_ = pictureLabels();
  const std::vector<std::array<uint8_t, 3>> colours{{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {40, 200, 200}};
  std::vector<std::pair<int, std::string>> owned;
  for (size_t i = 0; i < colours.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const fs::path file = colourPicture("picture-" + std::to_string(i + 1) + ".png", colours[i]);
    ASSERT_NO_FATAL_FAILURE(addPicture(file));
    activate(dialog);
    ASSERT_TRUE(settingsTrue("(await (await ScriptOM.virtualBackground).getState()).tiles.filter((t) => t.isCustom)"
                             ".length === " + std::to_string(i + 1))) << background() << "\n" << log();
    owned.emplace_back(static_cast<int>(i + 1), newOwnEffect(owned));
    ASSERT_NE(owned.back().second, "") << background();
    for (int k = 0; k < 50 && pictureLabels() != ownLabels(owned); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pictureLabels(), ownLabels(owned));
  }
  ASSERT_TRUE(settingsTrue("(await (await ScriptOM.virtualBackground).getState()).disabled_custom === true &&"
                           "document.getElementById('video-background-add')?.disabled === true &&"
                           "document.getElementById('video-background-add').getAttribute('aria-describedby') ==="
                           "'video-background-full' &&"
                           "document.getElementById('video-background-full')?.textContent ==="
                           "'You have five pictures of your own. Remove one to add another.'"))
      << background() << "\n" << lastReply_;
  // The pictures and the disabled Add with its reason in view.
  for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1280, 800}}) {
    ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, width, height, "video-five-pictures-top"));
    ASSERT_TRUE(evalSettings("document.getElementById('video-background-add').scrollIntoView({block: 'center'});"
                             "return 0;")) << lastReply_;
    ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, width, height, "video-five-pictures"));
  }
  // A sixth: the click on Add opens no dialog, and the five stay.
  activate(dialog);
  ASSERT_NO_FATAL_FAILURE(press("#video-background-add"));
  ASSERT_TRUE(evalSettings("await new Promise((r) => setTimeout(r, 1500)); return 0;"));
  EXPECT_FALSE(fileDialogShown()) << "a file dialog opened for a sixth picture";
  EXPECT_EQ(background("tiles.filter((t) => t.isCustom).length"), "5");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 5u);

  // The third removed by a real click: no tooltip stays, the others keep
  // their labels; the next one added takes the third's, in its place.
  activate(dialog);
  ASSERT_TRUE(pressUntil("#video-background-remove-3",
                         "(await (await ScriptOM.virtualBackground).getState()).tiles.filter((t) => t.isCustom)"
                         ".length === 4")) << background();
  EXPECT_EQ(tooltipStaysAway(), "");
  EXPECT_FALSE(fs::exists(owned[2].second)) << owned[2].second;
  owned.erase(owned.begin() + 2);
  ASSERT_TRUE(settingsTrue("!document.getElementById('video-background-remove-3') &&"
                           "document.getElementById('video-background-add')?.disabled === false")) << lastReply_;
  EXPECT_EQ(pictureLabels(), ownLabels(owned));
  ASSERT_NO_FATAL_FAILURE(addPicture(colourPicture("picture-6.png", {120, 60, 200})));
  activate(dialog);
  ASSERT_TRUE(settingsTrue("(await (await ScriptOM.virtualBackground).getState()).tiles.filter((t) => t.isCustom)"
                           ".length === 5")) << background() << "\n" << log();
  owned.insert(owned.begin() + 2, {3, newOwnEffect(owned)});
  ASSERT_NE(owned[2].second, "") << background();
  for (int k = 0; k < 50 && pictureLabels() != ownLabels(owned); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(pictureLabels(), ownLabels(owned));
  for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1280, 800}}) {
    ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, width, height, "video-pictures-third-again-top"));
    ASSERT_TRUE(evalSettings("document.getElementById('video-background-remove-3').scrollIntoView({block: 'center'});"
                             "return 0;")) << lastReply_;
    ASSERT_NO_FATAL_FAILURE(snapshotSettings(dialog, width, height, "video-pictures-third-again"));
  }
  // The second removed: the gap stays where it was, and Settings opened
  // again lists each picture with the number it had.
  activate(dialog);
  ASSERT_TRUE(pressUntil("#video-background-remove-2",
                         "(await (await ScriptOM.virtualBackground).getState()).tiles.filter((t) => t.isCustom)"
                         ".length === 4")) << background();
  owned.erase(owned.begin() + 1);
  for (int k = 0; k < 50 && pictureLabels() != ownLabels(owned); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(pictureLabels(), ownLabels(owned));
  activate(dialog);
  key("Escape");
  EXPECT_TRUE(waitForSettingsGone());
  clickOn("[data-action=\"settings\"]");
  const unsigned long again = waitForSettings();
  ASSERT_NE(again, 0u) << control(R"({"cmd":"windows"})");
  activate(again);
  ASSERT_TRUE(openTabByKeys("video")) << settingsFocus();
  for (int k = 0; k < 50 && pictureLabels() != ownLabels(owned); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(pictureLabels(), ownLabels(owned));
  activate(again);
  key("Escape");
  EXPECT_TRUE(waitForSettingsGone());
  EXPECT_EQ(stop(), 0);
  // What the program wrote to its terminal holds no warning of the toolkit
  // or its libraries ("(Quorvane:123): Gtk-CRITICAL **: ...").
  const std::string said = fileText(terminal);
  std::istringstream lines(said);
  std::vector<std::string> warnings;
  for (std::string l; std::getline(lines, l);)
    if (l.find("-CRITICAL **") != std::string::npos || l.find("-WARNING **") != std::string::npos) warnings.push_back(l);
  EXPECT_TRUE(warnings.empty()) << warnings.size() << " warnings, the first: " << warnings.front() << "\n" << said;
}

}  // namespace settings_window_test
