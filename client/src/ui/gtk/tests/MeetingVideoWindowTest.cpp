// Two participants see each other's camera in the real window.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <iostream>
#include <array>
#include <cmath>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramDriver.h"
#include "ui/bridge/PageBridge.h"
#include "ui/gtk/XdoTool.h"
#include "ui/engine/Image.h"
#include "ui/engine/Value.h"

namespace meeting_video_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;
using uie::gtk::xdotool;

// Two participants see each other's camera in real windows under a window
// manager. A (the demo user) and B (joined from its command line with audio
// and video) each send their synthetic camera in colours of their own: A's
// red, B's blue. A sees B's moving picture in B's tile, opens the view menu,
// the camera menu and the share dialog over it (each shows on the screen as
// the page draws it, and the picture around it moves on), shares its screen
// and stops (B's gallery shows A's moving picture again), starts and stops
// its own camera with the video button, disables all video from the button's
// menu (B's picture stands still, and moves again once it is switched off)
// and switches views from the view menu; each state is snapshotted. On the
// lobby's camera card A installs the background effects from the service
// (first refused by a wrong digest, then reinstalled); in the meeting A
// blurs its background from the video button's menu and B sees A's picture
// blurred (the stand-in helper blurs the whole picture), then takes it off
// again.
class MeetingVideoWithTwoClients : public MeetingDriver {
 protected:
  bool offersEffectsAddon() const override { return true; }
  void SetUp() override {
    MeetingDriver::SetUp();
    if (HasFatalFailure()) return;
    env_.push_back("QRV_SYNTHETIC_CAMERAS=1");
    env_.push_back("QRV_SYNTHETIC_PATTERN=1");
    secondWindowed_ = true;
    ASSERT_EQ(wm_.start(), "");
  }

  // The rectangle of the picture of the attendee's tile in A's page (in
  // B's with second), or none while the tile shows no picture.
  std::optional<std::array<int, 4>> pictureOf(const std::string& tileSelector, bool second = false) {
    const std::string script =
        "const e = document.querySelector('" + tileSelector + " .tile-video');"
        "if (!e) return null; const b = e.getBoundingClientRect();"
        "return [Math.round(b.left), Math.round(b.top), Math.floor(b.width), Math.floor(b.height)];";
    std::optional<uie::Value> r = second ? evalSecond(script) : eval(script);
    if (!r || !r->isArray() || r->length() != 4) return std::nullopt;
    std::array<int, 4> out{};
    for (size_t i = 0; i < 4; ++i) out[i] = r->at(i).intReading().value_or(0);
    if (out[2] < 16 || out[3] < 16) return std::nullopt;
    return out;
  }
  // Two grabs of the middle of a picture of that window, 400 ms apart.
  std::pair<std::optional<ScreenRegion>, std::optional<ScreenRegion>> twoGrabs(const std::array<int, 4>& rect,
                                                                               unsigned long of = 0) {
    const int w = std::min(rect[2] - 8, 160), h = std::min(rect[3] - 8, 90);
    const int x = rect[0] + (rect[2] - w) / 2, y = rect[1] + (rect[3] - h) / 2;
    auto first = ScreenRegion::grab(of ? of : window, x, y, w, h);
    std::this_thread::sleep_for(400ms);
    return {first, ScreenRegion::grab(of ? of : window, x, y, w, h)};
  }
  // Waits until the picture in that tile is a moving one of the colour
  // (blue: B's camera, else red: A's), in A's window or B's; the last grab is
  // kept for the report.
  bool movingPatternIn(const std::string& tileSelector, bool blue, std::string& report, bool second = false,
                       std::chrono::milliseconds limit = 26000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int attempt = 0; attempt < 40 && std::chrono::steady_clock::now() < deadline; ++attempt) {
      const auto rect = pictureOf(tileSelector, second);
      if (rect) {
        auto [a, b] = twoGrabs(*rect, second ? secondWindow() : window);
        if (a && b) {
          const double red = b->mean(0), bl = b->mean(2);
          report = "colours " + std::to_string(b->colours()) + ", red " + std::to_string(red) + ", blue " +
                   std::to_string(bl) + ", changed " + std::to_string(b->changedFrom(*a));
          const bool colour = blue ? bl > red + 40 : red > bl + 40;
          if (b->colours() > 50 && colour && b->changedFrom(*a) > 0.1) return true;
        }
      } else {
        report = "no picture in " + tileSelector;
      }
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }
  // Whether the picture in that tile stands still (or there is none).
  bool stillIn(const std::string& tileSelector, std::string& report) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      const auto rect = pictureOf(tileSelector);
      if (!rect) {
        report = "no picture";
        return true;
      }
      auto [a, b] = twoGrabs(*rect);
      if (a && b) {
        report = "changed " + std::to_string(b->changedFrom(*a));
        if (b->changedFrom(*a) < 0.01) return true;
      }
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }
  // The snapshots of one state at both sizes, each checked.
  void snapshotsOf(const std::string& state) {
    for (const char* size : {"800x600", "1280x800"}) {
      const std::string s = size;
      const std::string w = s.substr(0, s.find('x')), h = s.substr(s.find('x') + 1);
      ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), w, h}));
      ASSERT_TRUE(waitForTrue("innerWidth === " + w + " && innerHeight === " + h)) << lastReply_;
      check("meeting-video-" + state + "-" + s);
      // Beside the page's snapshot, the window as the X server shows it, the
      // native pictures over the page.
      const std::string screen = keptSnapshot("meeting-video-" + state + "-" + s + "-screen.png");
      ASSERT_EQ(control(R"({"cmd":"snapshot","window":"main","mode":"screen","path":)" +
                        uie::bridge::jsonQuote(screen) + "}"),
                R"({"ok":true,"result":null})") << screen;
      const std::vector<uint8_t> bytes = fileBytes(screen);
      EXPECT_TRUE(uie::Image::decode(bytes)) << screen;
    }
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "800", "600"}));
    ASSERT_TRUE(waitForTrue("innerWidth === 800 && innerHeight === 600")) << lastReply_;
  }
  // Picks an entry of a toolbar menu with real clicks (the opener again
  // while its menu has not opened: a click can be lost on a busy machine).
  void pick(const std::string& opener, const std::string& entry) {
    const std::string shown = "document.querySelector('" + entry + "') !== null";
    // A menu still open is used as it is: a click on its button would close it.
    std::optional<uie::Value> open = eval("return " + shown + ";");
    // The opener toggles its menu: it is clicked again only when the menu
    // stayed closed (a click lost), never while a slow one may still open it.
    // What each look after a click answered, for a menu that never shows.
    std::string looks = open && open->boolValue() ? "\nthe entry was there at the start" : "";
    for (int attempt = 0; attempt < 3 && !(open && open->boolValue()); ++attempt) {
      clickOn(opener);
      open = waitFor(shown);
      if (open && open->boolValue()) break;
      looks += "\nclick " + std::to_string(attempt + 1) + ": " + lastReply_;
      const std::optional<uie::Value> closed = eval("return (document.documentElement.dataset.meetingMenu ?? '') === '';");
      looks += " closed: " + lastReply_;
      if (!closed || !closed->boolValue()) break;
    }
    ASSERT_TRUE(waitForTrue(shown)) << lastReply_ << looks << "\nmenu: "
                                    << eval("return (document.documentElement.dataset.meetingMenu ?? '') + ' (focus: ' +"
                                            " (document.activeElement?.id ?? '') + ') [' +"
                                            " [...document.querySelectorAll('[role=\"menu\"] [data-action]')]"
                                            ".map((e) => e.dataset.action).join() + ']';")
                                           .value_or(uie::Value())
                                           .toUtf8()
                                    << " " << background();
    clickOn(entry);
    ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingMenu ?? '') === ''")) << lastReply_;
  }
  // The popup over the picture of that tile: it overlaps the picture, the
  // screen shows it as the page draws it (but for its own pictures, which
  // leaveOut names), and the picture beside it keeps moving.
  void expectAboveVideo(const std::string& popup, const std::string& tileSelector, const std::string& leaveOut = "") {
    SCOPED_TRACE(popup);
    // The page puts the popup up and lays the tiles out again in turn (a
    // share's start moves the tiles aside for its preview): both are
    // measured once both are in place.
    ASSERT_TRUE(waitForTrue("(() => { const p = document.querySelector('" + popup + "')?.getBoundingClientRect();"
                            " const v = document.querySelector('" + tileSelector + " .tile-video')?.getBoundingClientRect();"
                            " return p !== undefined && v !== undefined && p.width > 0 && p.height > 0 &&"
                            " v.width >= 16 && v.height >= 16; })()"))
        << lastReply_ << " popup: " << (rectOf(popup) ? "there" : "missing") << ", picture: "
        << (pictureOf(tileSelector) ? "there" : "missing") << "\n" << stage();
    const std::optional<Rect> over = rectOf(popup);
    const std::optional<Rect> picture = pictureOf(tileSelector);
    ASSERT_TRUE(over && picture) << lastReply_;
    ASSERT_TRUE(overlapOf(*over, *picture)) << "the popup is not over the picture";
    std::vector<Rect> own;
    if (!leaveOut.empty()) {
      std::optional<uie::Value> rects = eval(
          "return [...document.querySelectorAll('" + leaveOut + "')].map((e) => { const b = e.getBoundingClientRect();"
          "  return [Math.floor(b.left) - 1, Math.floor(b.top) - 1, Math.ceil(b.width) + 2, Math.ceil(b.height) + 2]; });");
      ASSERT_TRUE(rects) << lastReply_;
      for (size_t i = 0; i < rects->length(); ++i) {
        Rect r{};
        for (size_t k = 0; k < 4; ++k) r[k] = static_cast<int>(rects->at(i).at(k).intReading().value_or(0));
        own.push_back(r);
      }
    }
    // The page may still move (a menu's entrance): its state on the screen
    // a few frames later counts.
    std::string shown;
    for (int attempt = 0; attempt < 20; ++attempt) {
      shown = screenShowsPage(*over, own);
      if (shown.empty()) break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(shown, "") << "the screen in the popup's rectangle";
    // A corner of the picture that the popup leaves free.
    const int w = std::min(64, (*picture)[2] / 3), h = std::min(48, (*picture)[3] / 3);
    std::optional<Rect> free;
    for (const Rect& corner : {Rect{(*picture)[0] + 4, (*picture)[1] + 4, w, h},
                               Rect{(*picture)[0] + (*picture)[2] - w - 4, (*picture)[1] + 4, w, h},
                               Rect{(*picture)[0] + 4, (*picture)[1] + (*picture)[3] - h - 4, w, h},
                               Rect{(*picture)[0] + (*picture)[2] - w - 4, (*picture)[1] + (*picture)[3] - h - 4, w, h}})
      if (!free && !overlapOf(corner, *over)) free = corner;
    ASSERT_TRUE(free) << "the popup covers every corner of the picture";
    double changed = 0;
    for (int attempt = 0; attempt < 10 && changed <= 0.1; ++attempt) {
      const auto a = ScreenRegion::grab(window, (*free)[0], (*free)[1], (*free)[2], (*free)[3]);
      std::this_thread::sleep_for(400ms);
      const auto b = ScreenRegion::grab(window, (*free)[0], (*free)[1], (*free)[2], (*free)[3]);
      changed = a && b ? b->changedFrom(*a) : 0;
    }
    EXPECT_GT(changed, 0.1) << "the picture beside the popup stands still";
  }
  // Opens a toolbar menu with real clicks (again, up to three times, while
  // a click was lost on a busy machine).
  void openMenu(const std::string& opener, const std::string& menu) {
    const std::string shown = "document.querySelector('" + menu + "') !== null";
    // A click that only raised the window is clicked again; one whose menu
    // is merely slow to show is not (a second click would close it).
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::optional<uie::Value> open = eval("return " + shown + ";");
      if (open && open->boolValue()) return;
      ASSERT_NO_FATAL_FAILURE(clickOn(opener));
      open = waitFor(shown, 1500);
      if (open && open->boolValue()) return;
    }
    ASSERT_TRUE(waitForTrue(shown)) << lastReply_;
  }
  // Switches B to the gallery through B's own page.
  bool secondWatchesTheGallery() {
    std::optional<uie::Value> done = evalSecond(
        "const wait = async (f) => { for (let i = 0; i < 200; ++i) { if (f()) return true;"
        "  await new Promise((r) => setTimeout(r, 50)); } return false; };"
        "if (!await wait(() => document.getElementById('tool-view') && !document.getElementById('tool-view').disabled))"
        "  return false;"
        "document.getElementById('tool-view').click();"
        "if (!await wait(() => document.querySelector('#view-menu [data-mode=\"gallery\"]'))) return false;"
        "document.querySelector('#view-menu [data-mode=\"gallery\"]').click();"
        "return wait(() => document.documentElement.dataset.meetingView === 'gallery');");
    return done && done->boolValue();
  }

  // The virtual-background state's value (or the state whole, as JSON) as
  // A's page reads it.
  std::string background(const std::string& key = "") {
    std::optional<uie::Value> v = eval("const s = await qrvPage.backend.virtualBackground.getState();"
                                       "return " + (key.empty() ? std::string("JSON.stringify(s)") : "String(s." + key + ")") + ";");
    return v ? v->toUtf8() : "? " + lastReply_;
  }
  // The share of the brightness steps along the rows of the middle of the
  // picture in that tile, in B's window, that go up from left to right. The
  // camera draws a ramp that rises along each row, so the share is high
  // (low for a picture shown mirrored).
  std::optional<double> risingAtSecond(const std::string& tileSelector) {
    const auto rect = pictureOf(tileSelector, true);
    if (!rect) return std::nullopt;
    const int w = std::min((*rect)[2] - 8, 160), h = std::min((*rect)[3] - 8, 90);
    auto grab = ScreenRegion::grab(secondWindow(), (*rect)[0] + ((*rect)[2] - w) / 2, (*rect)[1] + ((*rect)[3] - h) / 2, w, h);
    if (!grab) return std::nullopt;
    auto luma = [&](int x, int y) {
      const auto& p = grab->pixels[static_cast<size_t>(y) * grab->width + x];
      return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    };
    double up = 0, down = 0;
    for (int y = 0; y < grab->height; ++y)
      for (int x = 0; x + 3 < grab->width; ++x) {
        const double d = luma(x + 3, y) - luma(x, y);
        if (d > 3) ++up;
        if (d < -3) ++down;
      }
    if (up + down < 100) return std::nullopt;
    return up / (up + down);
  }
  // How many steps a row of that tile's middle, in B's window, takes against
  // the picture's rise (the median over the rows): the camera's ramp falls
  // back at once where it wraps, a few steps; blurred, the fall stretches
  // over many. Mirrored or not does not matter.
  std::optional<double> stepsAgainstTheRiseAtSecond(const std::string& tileSelector) {
    const auto rect = pictureOf(tileSelector, true);
    if (!rect) return std::nullopt;
    const int w = std::min((*rect)[2] - 8, 160), h = std::min((*rect)[3] - 8, 90);
    auto grab = ScreenRegion::grab(secondWindow(), (*rect)[0] + ((*rect)[2] - w) / 2, (*rect)[1] + ((*rect)[3] - h) / 2, w, h);
    if (!grab) return std::nullopt;
    auto luma = [&](int x, int y) {
      const auto& p = grab->pixels[static_cast<size_t>(y) * grab->width + x];
      return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    };
    std::vector<int> against;
    double upAll = 0, downAll = 0;
    for (int y = 0; y < grab->height; ++y) {
      int up = 0, down = 0;
      for (int x = 0; x + 3 < grab->width; ++x) {
        const double d = luma(x + 3, y) - luma(x, y);
        if (d > 3) ++up;
        if (d < -3) ++down;
      }
      upAll += up;
      downAll += down;
      against.push_back(std::min(up, down));
    }
    // A row that holds no fall of the ramp says nothing.
    std::erase(against, 0);
    if (upAll + downAll < 100 || against.size() < static_cast<size_t>(grab->height) / 2) return std::nullopt;
    std::nth_element(against.begin(), against.begin() + against.size() / 2, against.end());
    return against[against.size() / 2];
  }
  template <typename Condition>
  double waitForStepsAgainstTheRiseAtSecond(const std::string& tileSelector, Condition condition) {
    double last = -1;
    for (int attempt = 0; attempt < 120; ++attempt) {
      if (const auto steps = stepsAgainstTheRiseAtSecond(tileSelector)) {
        last = *steps;
        if (condition(last)) return last;
      }
      std::this_thread::sleep_for(250ms);
    }
    return last;
  }
  // Waits until that share satisfies the condition; the last one seen.
  template <typename Condition>
  double waitForRisingAtSecond(const std::string& tileSelector, Condition condition) {
    double last = -1;
    for (int attempt = 0; attempt < 120; ++attempt) {
      if (const auto share = risingAtSecond(tileSelector)) {
        last = *share;
        if (condition(last)) return last;
      }
      std::this_thread::sleep_for(250ms);
    }
    return last;
  }
  // Where the add-on's installer put the helper in A's home, empty before.
  std::string installedHelper() const {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root_ / "data", error), end; !error && it != end; it.increment(error))
      if (it->path().filename() == "bg_mask") return it->path().string();
    return "";
  }
  // The camera card's background: the three built-in pictures of the
  // service with the camera on; Blur with the add-on's installer changed
  // on the service (its digest no longer matches) ends in the reinstall
  // error; the service's own installer again, Reinstall installs it and
  // applies Blur; None then, and the camera off again, before joining. The
  // card is drawn again as the camera and the backgrounds change; the
  // camera button and the chips are pressed as long as a person presses
  // them, and the click still lands.
  void installBackgroundsInTheLobby() {
    const std::chrono::milliseconds press(250);
    clickOn("#lobby-camera", press);
    ASSERT_TRUE(waitForTrue("document.querySelectorAll('input[name=\"lobby-background\"]').length === 5 &&"
                            "[...document.querySelectorAll('.background-chip-thumb')].every((i) => i.complete &&"
                            "  i.naturalWidth === 640 && i.naturalHeight === 360) &&"
                            "!document.querySelector('input[name=\"lobby-background\"][value=\"blur\"]').disabled"))
        << background() << "\n" << eval("return [document.querySelectorAll('input[name=\"lobby-background\"]').length,"
                                        "...[...document.querySelectorAll('.background-chip-thumb')].map((i) =>"
                                        "  i.src + ' ' + i.complete + ' ' + i.naturalWidth)].join(' | ');")
                                       .value_or(uie::Value("?")).toUtf8();
    // The program serves its pages the pictures of its own folders only: a
    // copy of a picture outside them, or a link leading out, does not load.
    const std::string inside = background("tiles[0].effect");
    const fs::path outside = root_ / "outside.jpg", link = fs::path(inside).parent_path() / "link.jpg";
    fs::copy_file(inside, outside);
    fs::create_symlink(outside, link);
    std::optional<uie::Value> loads = eval(
        "const load = (p) => new Promise((r) => { const i = new Image(); i.onload = () => r(i.naturalWidth);"
        "  i.onerror = () => r(0); i.src = 'this://picture' + encodeURI(p); });"
        "return [await load(" + uie::bridge::jsonQuote(inside) + "), await load(" + uie::bridge::jsonQuote(outside.string()) +
        "), await load(" + uie::bridge::jsonQuote(link.string()) + ")].join();");
    ASSERT_TRUE(loads) << lastReply_;
    EXPECT_EQ(loads->toUtf8(), "640,0,0");
    fs::remove(link);
    const unsigned short config = Testing::LocalService::portOf(service.configUrl());
    ASSERT_TRUE(service.admin(config, "POST", "/_admin/config/files",
                              R"({"path": "/updates/vfx-setup.bin", "text": "#!/bin/sh\nexit 0\n"})").ok());
    clickOn("label.background-chip:has(input[value=\"blur\"])", press);
    const std::string reinstall =
        "Something went wrong. Please reinstall the virtual background or contact customer support if the problem persists";
    ASSERT_TRUE(waitForTrue("document.getElementById('lobby-background-error')?.textContent === '" + reinstall + "' &&"
                            "document.getElementById('lobby-background-reinstall') !== null"))
        << background() << "\n" << log();
    EXPECT_EQ(background("error"), "2");
    EXPECT_NE(log().find("[installer] Invalid MD5 hash - given: "), std::string::npos);
    EXPECT_EQ(installedHelper(), "") << "the refused installer ran";
    check("lobby-background-reinstall");
    ASSERT_TRUE(service.admin(config, "POST", "/_admin/config/reset", "{}").ok());
    clickOn("#lobby-background-reinstall");
    ASSERT_TRUE(waitForTrue("(await qrvPage.backend.virtualBackground.getState()).selected === 'blur' &&"
                            "(await qrvPage.backend.virtualBackground.getState()).error === 0 &&"
                            "(await qrvPage.backend.virtualBackground.getState()).install_progress === 0 &&"
                            "!document.getElementById('lobby-background-error') &&"
                            "document.querySelector('input[name=\"lobby-background\"][value=\"blur\"]')?.checked === true &&"
                            "!document.querySelector('input[name=\"lobby-background\"][value=\"blur\"]').disabled &&"
                            // The focus followed the installation to the chosen background.
                            "document.activeElement?.matches('input[name=\"lobby-background\"][value=\"blur\"]')"))
        << background() << "\n" << pageState() << "\n" << log();
    EXPECT_NE(installedHelper(), "");
    EXPECT_NE(log().find("[app][addon] apply effect"), std::string::npos) << log();
    check("lobby-background-blur");
    clickOn("label.background-chip:has(input[value=\"none\"])", press);
    ASSERT_TRUE(waitForTrue("document.querySelector('input[name=\"lobby-background\"][value=\"none\"]')?.checked === true &&"
                            "(await qrvPage.backend.virtualBackground.getState()).selected === 'none'")) << background();
    clickOn("#lobby-camera", press);
    ASSERT_TRUE(waitForTrue("document.getElementById('lobby-camera')?.getAttribute('aria-pressed') === 'false'"));
  }

  WindowManager wm_;

  // The stage's markup, for a failure's report.
  std::string stage() {
    std::optional<uie::Value> v = eval("return document.getElementById('meeting-stage')?.innerHTML ?? '';");
    return v ? v->toUtf8() : "?";
  }
  std::string videoState(const char* key) {
    std::optional<uie::Value> v = eval(std::string("return document.documentElement.dataset.") + key + " ?? '';");
    return v ? v->toUtf8() : "?";
  }
};

TEST_F(MeetingVideoWithTwoClients, SeeEachOthersCameraSwitchViewsAndAvatarsForCamerasOff) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  ASSERT_NO_FATAL_FAILURE(sendJoinForm(meeting));
  // A joins with computer audio, the background effects installed on the
  // camera card on the way.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'choose-video-options' &&"
                          "document.querySelector('#lobby-primary[data-action=\"lobby-join\"]:not([disabled])') !== null"))
      << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(installBackgroundsInTheLobby());
  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted' &&"
                          "document.documentElement.dataset.meetingVideo === 'off'")) << lastReply_ << log();
  // A's camera is off and the button says what a press does.
  EXPECT_TRUE(waitForTrue("document.querySelector('#tool-video .tool-label')?.textContent === 'Start video' &&"
                          "document.getElementById('tool-video').title === 'Start video'")) << lastReply_;

  // B joins as a guest the service meets as a user with a picture (the
  // fixture's 32x32 one: red 40 throughout, green and blue ramps).
  ASSERT_TRUE(service.admin("POST", "/_admin/conference/guest_user", R"({"name": "Second Tester", "user_id": 2001})")
                  .ok());
  // B joins in a window of its own with audio and video, in its own
  // colours; its window goes to the screen's lower right, A's stays on top.
  std::replace(env_.begin(), env_.end(), std::string("QRV_SYNTHETIC_PATTERN=1"), std::string("QRV_SYNTHETIC_PATTERN=2"));
  secondMedia_ = {"audio", "video"};
  ASSERT_NO_FATAL_FAILURE(startSecond(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  std::optional<Leg> b = waitForLeg("Second Tester");
  ASSERT_TRUE(b);
  const std::optional<Leg> a = waitForLeg("Dana Demo");
  ASSERT_TRUE(a);
  unsigned long bWindow = 0;
  for (int i = 0; i < 600 && !bWindow; ++i, std::this_thread::sleep_for(100ms)) bWindow = secondWindow();
  ASSERT_NE(bWindow, 0u) << secondLog();
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(bWindow), "800", "600"}));
  ASSERT_TRUE(xdotool({"windowmove", std::to_string(bWindow), "480", "424"}));
  activate(window);
  const std::string bTile = ".video-stage .tile[data-attendee=\"" + std::to_string(b->sid) + "\"]";
  const std::string aTile = ".video-stage .tile[data-self=\"true\"]";
  ASSERT_TRUE(waitForTrue("document.querySelector('" + bTile + ".slot-video') !== null")) << lastReply_ << stage();
  std::string report;
  EXPECT_TRUE(movingPatternIn(bTile, true, report)) << "B's picture in B's tile: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf(videoState("meetingView") == "gallery" ? "gallery" : "as"));

  // The views, from the view menu; the layout object's state follows.
  pick("#tool-view", "#view-menu [data-mode=\"gallery\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'gallery' &&"
                          "document.querySelector('.video-stage[data-mode=\"gallery\"]') !== null")) << lastReply_;
  EXPECT_TRUE(movingPatternIn(bTile, true, report)) << "gallery: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("gallery"));
  pick("#tool-view", "#view-menu [data-mode=\"as\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'as' &&"
                          "document.querySelector('.video-stage[data-mode=\"as\"]') !== null")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("active-speaker"));

  // The menus over B's picture in the main tile: the screen shows them as
  // the page draws them, the picture beside them moves on, and a real click
  // on an entry works.
  ASSERT_NO_FATAL_FAILURE(openMenu("#tool-view", "#view-menu"));
  ASSERT_NO_FATAL_FAILURE(expectAboveVideo("#view-menu", bTile));
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("view-menu-open"));
  clickOn("#view-menu [data-mode=\"as\"]");
  ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingMenu ?? '') === '' &&"
                          "document.documentElement.dataset.meetingView === 'as'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(openMenu("#tool-video-menu", "#video-menu"));
  ASSERT_NO_FATAL_FAILURE(expectAboveVideo("#video-menu", bTile));
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("camera-menu-open"));
  const std::optional<Rect> menuAt = rectOf("#video-menu");
  const std::optional<Rect> main = pictureOf(bTile);
  ASSERT_TRUE(menuAt && main);
  const std::optional<Rect> under = overlapOf(*menuAt, *main);
  ASSERT_TRUE(under);
  key("Escape");
  ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingMenu ?? '') === ''")) << lastReply_;
  // Once closed, the menu leaves B's picture whole again.
  bool pictureBack = false;
  for (int attempt = 0; attempt < 20 && !pictureBack; ++attempt) {
    const auto there = ScreenRegion::grab(window, (*under)[0], (*under)[1], (*under)[2], (*under)[3]);
    pictureBack = there && there->mean(2) > there->mean(0) + 40 && there->colours() > 50;
    if (!pictureBack) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(pictureBack) << "B's picture does not come back where the menu was";

  // The video statistics from the camera menu: their window opens, B's
  // received video fills a row (its bitrate and its picture's size), and
  // Escape stops the poll and closes the window.
  pick("#tool-video-menu", "#video-menu [data-action=\"show-statistics\"]");
  unsigned long statistics = 0;
  for (int i = 0; i < 200 && !(statistics = windowHandle("statistics")); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_NE(statistics, 0u) << control(R"({"cmd":"windows"})") << log();
  const std::string bRow = "[...document.querySelectorAll('tr[id^=\"statsIn-\"]')].find((r) =>"
                           "  r.cells[1].textContent.endsWith('b/s') && /^[0-9]+x[0-9]+$/.test(r.cells[4].textContent))";
  EXPECT_TRUE(trueIn("statistics", "document.documentElement.dataset.statisticsReady && " + bRow))
      << evalIn("statistics", "return document.body.innerText;").value_or(uie::Value("?")).toUtf8();
  EXPECT_TRUE(trueIn("statistics", "(await (await (await ScriptOM.meeting).statistic).getState()).shown === true"))
      << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotWindow("statistics", "statistics-body", statistics, 800, 600, "figures", true));
  ASSERT_NO_FATAL_FAILURE(snapshotWindow("statistics", "statistics-body", statistics, 1280, 800, "figures", true));
  activate(statistics);
  key("Escape");
  for (int i = 0; i < 200 && windowHandle("statistics"); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(windowHandle("statistics"), 0u);
  EXPECT_TRUE(waitForTrue("(await (await (await qrvPage.backend.getMeeting()).statistic).getState()).shown === false"))
      << lastReply_;
  activate(window);

  pick("#tool-view", "#view-menu [data-action=\"toggle-sidebar\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSidebar === 'closed' &&"
                          "document.querySelector('.video-sidebar') === null")) << lastReply_;
  EXPECT_TRUE(movingPatternIn(bTile, true, report)) << "sidebar closed: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("sidebar-closed"));

  // A's video button: "Stop video" and A's red picture in A's own tile (the
  // preview over the main slot); pressed again, A's tile shows A's avatar.
  clickOn("#tool-video");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingVideo === 'on' &&"
                          "document.querySelector('#tool-video .tool-label')?.textContent === 'Stop video'"))
      << lastReply_ << log();
  ASSERT_TRUE(waitForTrue("document.querySelector('" + aTile + ".slot-video') !== null")) << stage() << log();
  EXPECT_TRUE(movingPatternIn(aTile, false, report)) << "A's picture in A's own tile: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("own-camera-on"));

  // A shares its screen while B watches the gallery. The share dialog over
  // B's picture is modal: Leave behind it takes no click, Escape closes it
  // and the focus goes back to Share; a click on the monitor's picture
  // chooses it, Continue shares it.
  ASSERT_TRUE(secondWatchesTheGallery()) << lastReply_;
  const std::string aTileAtB = ".video-stage .tile[data-attendee=\"" + std::to_string(a->sid) + "\"]";
  const std::string dialogOpen = "document.documentElement.dataset.meetingSi2s === 'start:main' &&"
                                 "document.querySelector('.share-thumb[data-src=\"350\"]') !== null";
  clickOn("#tool-share");
  ASSERT_TRUE(waitForTrue(dialogOpen)) << lastReply_ << log();
  ASSERT_NO_FATAL_FAILURE(expectAboveVideo(".share-card-dialog", bTile, ".share-card-dialog [data-src]"));
  clickOn("#tool-leave");
  std::this_thread::sleep_for(500ms);  // a leave question would be asked by now
  std::optional<uie::Value> behind = eval("return [document.documentElement.dataset.meetingLeave ?? '',"
                                          "        document.documentElement.dataset.meetingSi2s ?? ''];");
  ASSERT_TRUE(behind) << lastReply_;
  EXPECT_EQ(behind->at(0).toUtf8(), "") << "Leave behind the dialog took the click";
  EXPECT_EQ(behind->at(1).toUtf8(), "start:main");
  // Tab goes round the dialog's controls.
  for (int i = 0; i < 6; ++i) key("Tab");
  EXPECT_TRUE(waitForTrue("document.querySelector('.share-card-dialog').contains(document.activeElement)"))
      << lastReply_;
  key("Escape");
  EXPECT_TRUE(waitForTrue("document.documentElement.dataset.meetingSi2s === '' &&"
                          "document.activeElement?.id === 'tool-share'")) << pageState();
  clickOn("#tool-share");
  ASSERT_TRUE(waitForTrue(dialogOpen)) << lastReply_ << log();
  clickOn(".share-thumb[data-src=\"350\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('.share-option[data-type=\"monitor\"]')?.getAttribute("
                          "'aria-pressed') === 'true' && document.getElementById('si2s-continue')?.disabled === false"))
      << pageState();
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("share-dialog"));
  clickOn("#si2s-continue");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'presenting-screen' &&"
                          "document.getElementById('share-stop') !== null")) << lastReply_ << log();
  std::optional<uie::Value> bar = eval("return document.querySelector('.share-bar-text')?.textContent ?? '';");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->toUtf8(), "You are sharing your screen");
  ASSERT_NO_FATAL_FAILURE(expectAboveVideo(".share-bar", bTile, "#share-preview"));
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("sharing-bar"));
  EXPECT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-BROADCAST-START, " + std::to_string(a->sid) + ",", 1))
      << secondLog();
  ASSERT_NO_FATAL_FAILURE(clickUntil("#share-stop", "document.documentElement.dataset.meetingSharing === 'none'"));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'none'")) << lastReply_ << log();
  // B's gallery shows A's moving picture again by itself, within 3 s.
  activate(bWindow);
  EXPECT_TRUE(movingPatternIn(aTileAtB, false, report, true, 3000ms)) << "A's picture at B after the share: " << report << "\n"
      << [&] { std::istringstream lines(secondLog()); std::string out, line;
               while (std::getline(lines, line)) if (line.find("[video]") != std::string::npos) out += line + "\n";
               return out.substr(out.size() > 6000 ? out.size() - 6000 : 0); }();
  // Blur from A's video button's menu: B's picture of A shows it blurred
  // (the stand-in helper's blur: the camera's ramp, which falls back at
  // once where it wraps, falls over a long stretch), and still the right
  // way round; None from the menu gives B A's own picture back. (A picture
  // shown mirrored falls where the camera's rises: the sides count, not
  // which one.)
  const double plain = waitForRisingAtSecond(aTileAtB, [](double share) { return std::abs(share - 0.5) > 0.2; });
  ASSERT_GT(std::abs(plain - 0.5), 0.2) << "A's picture at B without an effect: " << plain;
  const auto upright = [plain](double share) { return (share - 0.5) * (plain - 0.5) > 0 && std::abs(share - 0.5) > 0.2; };
  const double sharpFall = waitForStepsAgainstTheRiseAtSecond(aTileAtB, [](double steps) { return steps > 0; });
  ASSERT_GT(sharpFall, 0) << "A's picture at B without an effect falls back where its ramp wraps";
  activate(window);
  ASSERT_NO_FATAL_FAILURE(openMenu("#tool-video-menu", "#video-menu"));
  EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('#video-menu [data-action=\"select-background\"]')]"
                          ".map((e) => e.dataset.effect + ':' + e.getAttribute('aria-checked')).slice(0, 2).join() ==="
                          "'none:true,blur:false' && document.querySelectorAll('#video-menu [data-action=\"select-background\"]')"
                          ".length === 5")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("camera-menu-backgrounds"));
  ASSERT_NO_FATAL_FAILURE(pick("#tool-video-menu", "#video-menu [data-effect=\"blur\"]"));
  ASSERT_TRUE(waitForTrue("(await qrvPage.backend.virtualBackground.getState()).selected === 'blur'"))
      << background() << "\n" << log();
  activate(bWindow);
  const double blurredFall =
      waitForStepsAgainstTheRiseAtSecond(aTileAtB, [sharpFall](double steps) { return steps >= 2 * sharpFall; });
  EXPECT_GE(blurredFall, 2 * sharpFall) << "A's picture at B with the background blurred: the ramp falls back over "
                                        << blurredFall << " steps, without the effect over " << sharpFall;
  std::cout << "A's ramp at B falls back over " << sharpFall << " steps, blurred over " << blurredFall << "\n";
  const double blurredShare = waitForRisingAtSecond(aTileAtB, upright);
  EXPECT_TRUE(upright(blurredShare)) << "the blur keeps A's picture the right way round: " << blurredShare;
  EXPECT_TRUE(movingPatternIn(aTileAtB, false, report, true, 3000ms)) << "A's blurred picture at B: " << report;
  activate(window);
  pick("#tool-video-menu", "#video-menu [data-effect=\"none\"]");
  ASSERT_TRUE(waitForTrue("(await qrvPage.backend.virtualBackground.getState()).selected === 'none'")) << background();
  activate(bWindow);
  const double back = waitForRisingAtSecond(aTileAtB, upright);
  EXPECT_TRUE(upright(back)) << "A's picture at B without the background effect again: " << back;
  activate(window);

  // A picture of A's own from the menu: Add opens the picture dialog; the
  // picture is listed with its remove entry; chosen, B sees it over A's
  // whole picture; removed from the menu while in use, Blur takes its place
  // and the menu stays open on it.
  const fs::path meadow = root_ / "pictures" / "meadow.png";
  {
    fs::create_directories(meadow.parent_path());
    std::vector<uint8_t> bgra;
    for (int i = 0; i < 64 * 36; ++i) bgra.insert(bgra.end(), {60, 200, 40, 0xFF});
    std::vector<uint8_t> png;
    ASSERT_TRUE(uie::Image::fromPixels(64, 36, std::move(bgra))->save(uie::Image::Encoding::Png, png));
    std::ofstream(meadow, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  // The menu offers the backgrounds once their state is in (on a busy
  // machine the camera's start can keep them hidden for a while).
  ASSERT_TRUE(waitForTrue("(await qrvPage.backend.virtualBackground.getState())?.visible !== false &&"
                          "!(await qrvPage.backend.virtualBackground.getState())?.disabled_custom"))
      << background();
  ASSERT_NO_FATAL_FAILURE(pick("#tool-video-menu", "#video-menu [data-action=\"add-background\"]"));
  ASSERT_NO_FATAL_FAILURE(chooseInFileDialog(meadow));
  // With no pictures folder named by the desktop, the dialog opened in the
  // home folder.
  EXPECT_NE(log().find("[om] The file dialog \"Open File\" opens in " + root_.string() + "\n"), std::string::npos)
      << log();
  activate(window);
  ASSERT_TRUE(waitForTrue("(await qrvPage.backend.virtualBackground.getState()).tiles.filter((t) => t.isCustom).length === 1"))
      << background() << "\n" << log();
  const std::string own = background("tiles.find((t) => t.isCustom).effect");
  const std::string ownEntry = "#video-menu [data-action=\"select-background\"][data-effect=" + uie::bridge::jsonQuote(own) + "]";
  ASSERT_NO_FATAL_FAILURE(openMenu("#tool-video-menu", "#video-menu"));
  EXPECT_TRUE(waitForTrue("document.querySelector('" + ownEntry + "')?.textContent === 'Your picture 1' &&"
                          "document.querySelector('#video-menu [data-action=\"remove-background\"]')?.getAttribute("
                          "'aria-label') === 'Remove your picture 1' &&"
                          "document.querySelector('#video-menu [data-action=\"add-background\"]')?.disabled === false"))
      << lastReply_;
  // Each picture's entry shows its picture, A's own too: the screen shows
  // the meadow's green there (the menu stands over the video).
  EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('#video-menu [data-action=\"select-background\"]')]"
                          ".filter((e) => e.dataset.effect !== 'none' && e.dataset.effect !== 'blur')"
                          ".every((e) => { const i = e.querySelector('img.menu-thumb');"
                          "  return i !== null && i.complete && i.naturalWidth > 0; }) &&"
                          "document.querySelector('" + ownEntry + " img.menu-thumb') !== null")) << lastReply_;
  {
    const auto thumb = rectOf(ownEntry + " img.menu-thumb");
    ASSERT_TRUE(thumb) << lastReply_;
    std::string shown = "no grab";
    bool meadowShown = false;
    for (int attempt = 0; attempt < 40 && !meadowShown; ++attempt) {
      const auto& [x, y, w, h] = *thumb;
      if (const auto grab = ScreenRegion::grab(window, x + 3, y + 3, w - 6, h - 6)) {
        shown = std::to_string(int(grab->mean(0))) + "," + std::to_string(int(grab->mean(1))) + "," +
                std::to_string(int(grab->mean(2)));
        meadowShown = std::abs(grab->mean(0) - 40) < 30 && std::abs(grab->mean(1) - 200) < 30 &&
                      std::abs(grab->mean(2) - 60) < 30;
      }
      if (!meadowShown) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(meadowShown) << "A's own picture's thumbnail in the menu: " << shown;
  }
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("camera-menu-own-picture"));
  ASSERT_NO_FATAL_FAILURE(pick("#tool-video-menu", ownEntry));
  ASSERT_TRUE(waitForTrue("(await qrvPage.backend.virtualBackground.getState()).selected === " + uie::bridge::jsonQuote(own)))
      << background() << "\n" << log();
  activate(bWindow);
  std::string green;
  bool covered = false;
  for (int attempt = 0; attempt < 120 && !covered; ++attempt) {
    if (const auto rect = pictureOf(aTileAtB, true)) {
      auto [first, grab] = twoGrabs(*rect, secondWindow());
      if (grab) {
        green = std::to_string(int(grab->mean(0))) + "," + std::to_string(int(grab->mean(1))) + "," +
                std::to_string(int(grab->mean(2)));
        covered = std::abs(grab->mean(0) - 40) < 45 && std::abs(grab->mean(1) - 200) < 45 && std::abs(grab->mean(2) - 60) < 45;
      }
    }
    if (!covered) std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(covered) << "A's picture at B with A's own background picture: " << green;
  activate(window);
  ASSERT_NO_FATAL_FAILURE(openMenu("#tool-video-menu", "#video-menu"));
  clickOn("#video-menu [data-action=\"remove-background\"]");
  ASSERT_TRUE(waitForTrue("(await qrvPage.backend.virtualBackground.getState()).selected === 'blur' &&"
                          "(await qrvPage.backend.virtualBackground.getState()).tiles.every((t) => !t.isCustom)"))
      << background();
  EXPECT_EQ(tooltipStaysAway(), "") << "after the remove entry's click";
  EXPECT_TRUE(waitForTrue("!document.querySelector('#video-menu [data-action=\"remove-background\"]') &&"
                          "document.querySelector('#video-menu [data-effect=\"blur\"][aria-checked=\"true\"]') !== null"))
      << eval("return (document.getElementById('video-menu')?.outerHTML ?? 'no menu') + ' focus: ' +"
              "(document.activeElement?.outerHTML ?? '').slice(0, 200);").value_or(uie::Value("?")).toUtf8();
  EXPECT_FALSE(fs::exists(own)) << own;
  ASSERT_NO_FATAL_FAILURE(pick("#tool-video-menu", "#video-menu [data-effect=\"none\"]"));
  ASSERT_TRUE(waitForTrue("(await qrvPage.backend.virtualBackground.getState()).selected === 'none'")) << background();

  // The gallery holds A's own tile too, with A's picture beside B's.
  pick("#tool-view", "#view-menu [data-mode=\"gallery\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'gallery'")) << lastReply_;
  ASSERT_TRUE(waitForTrue("document.querySelector('" + aTile + ".slot-video') !== null")) << stage() << log();
  EXPECT_TRUE(movingPatternIn(aTile, false, report)) << "A's picture in the gallery: " << report;
  EXPECT_TRUE(movingPatternIn(bTile, true, report)) << "B's picture beside A's in the gallery: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("own-camera-on-gallery"));
  pick("#tool-view", "#view-menu [data-mode=\"as\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'as'")) << lastReply_;
  clickOn("#tool-video");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingVideo === 'off' &&"
                          "document.querySelector('" + aTile + ".slot-avatar .avatar-circle')?.textContent === 'DD'"))
      << stage() << log();
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("camera-off"));

  // "Disable All Video" from the button's menu stops B's moving picture in
  // B's tile until it is switched off.
  pick("#tool-video-menu", "#video-menu [data-action=\"disable-all-video\"]");
  ASSERT_TRUE(waitForTrue("document.getElementById('tool-video').disabled")) << lastReply_;
  EXPECT_TRUE(stillIn(bTile, report)) << "B's picture still moves with all video disabled: " << report;
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("all-video-disabled"));
  // Switched off, receiving starts again in the same call: B's picture
  // moves again (the bridge takes the call's video leg back with its keys).
  pick("#tool-video-menu", "#video-menu [data-action=\"disable-all-video\"]");
  ASSERT_TRUE(waitForTrue("!document.getElementById('tool-video').disabled")) << lastReply_;
  ASSERT_TRUE(waitForTrue("document.querySelector('" + bTile + ".slot-video') !== null")) << stage();
  EXPECT_TRUE(movingPatternIn(bTile, true, report)) << "B's picture after all video is on again: " << report;
  // With A's camera off, A's tile in the gallery shows A's avatar.
  pick("#tool-view", "#view-menu [data-mode=\"gallery\"]");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingView === 'gallery'")) << lastReply_;
  EXPECT_TRUE(waitForTrue("document.querySelector('" + aTile + ".slot-avatar .avatar-circle')?.textContent === 'DD'"))
      << stage();

  // B's camera off: B's tile shows B's picture over B's initials, and so
  // does B's row in the participants list; the screen shows the picture's
  // pixels, not the initials on their tint.
  ASSERT_TRUE(evalSecond("document.getElementById('tool-video').click(); return 0;")) << lastReply_;
  ASSERT_TRUE(waitForTrue("document.querySelector('" + bTile + ".slot-avatar') !== null")) << stage() << log();
  const std::string bPicture = bTile + ".slot-avatar .avatar-circle > img.avatar-image";
  ASSERT_TRUE(waitForTrue(avatarFixtureLoaded(bPicture))) << stage() << log();
  std::string seen;
  EXPECT_TRUE(screenShowsAvatarFixture(bPicture, &seen)) << "B's picture in B's tile: " << seen;
  EXPECT_EQ(eval("return document.querySelector('" + bTile + " .avatar-circle')?.textContent;")
                .value_or(uie::Value("?")).toUtf8(), "ST");
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("camera-off-picture"));
  clickOn("#tool-participants");
  const std::string bAttendeeRow = "#attendee-list .attendee-row[data-attendee=\"" + std::to_string(b->sid) + "\"]";
  const std::string bRowPicture = bAttendeeRow + " .avatar-circle > img.avatar-image";
  ASSERT_TRUE(waitForTrue(avatarFixtureLoaded(bRowPicture))) << pageState();
  EXPECT_TRUE(screenShowsAvatarFixture(bRowPicture, &seen)) << "B's picture in the participants list: " << seen;
  // A's own picture too, downloaded from an address without a file name
  // extension (the route tells the picture by its bytes).
  const std::string aRowPicture = "#attendee-list .attendee-row[data-attendee=\"" + std::to_string(a->sid) +
                                  "\"] .avatar-circle > img.avatar-image";
  EXPECT_TRUE(waitForTrue(avatarFixtureLoaded(aRowPicture))) << pageState() << log();
  ASSERT_NO_FATAL_FAILURE(snapshotsOf("participants-pictures"));

  // Leave; both programs end cleanly and log no fault, but for three notes of
  // the engine: the synthetic camera's id has no device part, a video
  // transport the bridge stopped serving (all video disabled) misses its pings
  // (and, where all video stays disabled over ten seconds on a busy
  // machine, starts its sockets afresh: "stream lost on ... msec", while
  // its gateway connection, unanswered as long, times out and is made
  // again: "error on READ - IO Timeout", "lost connection"),
  // and a camera picture of another size than the encoder's, which the send
  // stream logs as it reconfigures (on a busy machine the engine's overuse
  // handling lowers the camera's size and raises it again).
  clickOn("#tool-leave");
  ASSERT_TRUE(waitForTrue("document.getElementById('leave-confirm') !== null")) << lastReply_;
  clickOn("#leave-confirm");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.screen !== 'meeting'")) << lastReply_;
  EXPECT_EQ(stop(), 0);
  ::kill(second_, SIGTERM);
  int status = 0;
  ::waitpid(second_, &status, 0);
  second_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(pageScriptFailure(log()), "");
  // What this run did on purpose: the bridge's path lost for a while (on
  // the bridge's own pair and through the gateway), a camera picture of
  // another size than the encoder's, the add-on's installer the service
  // changed.
  static const qrv_test::ExpectedFaults kThisRun = {
      {"FLT", "MTE::UDPRTPChannel[%p] stream lost on %u msec, restart ..."},
      {"FLT", "MTE::UDPRTPChannel[%p] stream lost ping on %u msec, set state to pending ..."},
      {"FLT", "ClientConnection[%p] error on READ - IO Timeout"},
      {"FLT", "MTE::GWRTPChannel[%p] lost connection, retry in 500ms"},
      {"FLT", "Found capturing mismatch: got(%i,%i) instead of (%i,%i)"},
      {"FLT", "[installer] Invalid MD5 hash - given: %s actual: %s"},
  };
  EXPECT_EQ(faultLines(log(), {&kThisRun, &qrv_test::kScreenSharingFaults}), "");
  EXPECT_EQ(faultLines(secondLog(), {&kThisRun, &qrv_test::kScreenSharingFaults}), "");
}

}  // namespace meeting_video_window_test
