// Two participants see each other's camera in the real window.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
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

// Two participants see each other's camera in the real window. A (the demo
// user, in the window) and B (headless, joined from its command line with
// audio and video) each send their synthetic camera in colours of their own:
// A's red, B's blue. A sees B's moving picture in B's tile, starts and stops
// its own camera with the video button, disables all video from the button's
// menu (B's picture stands still, and moves again once it is switched off)
// and switches views from the view menu; each state is snapshotted.
class MeetingVideoWithTwoClients : public MeetingDriver {
 protected:
  void SetUp() override {
    MeetingDriver::SetUp();
    if (HasFatalFailure()) return;
    env_.push_back("QRV_SYNTHETIC_CAMERAS=1");
    env_.push_back("QRV_SYNTHETIC_PATTERN=1");
  }

  // The rectangle of the picture of the attendee's tile in the page, or
  // none while the tile shows no picture.
  std::optional<std::array<int, 4>> pictureOf(const std::string& tileSelector) {
    std::optional<uie::Value> r = eval(
        "const e = document.querySelector('" + tileSelector + " .tile-video');"
        "if (!e) return null; const b = e.getBoundingClientRect();"
        "return [Math.round(b.left), Math.round(b.top), Math.floor(b.width), Math.floor(b.height)];");
    if (!r || !r->isArray() || r->length() != 4) return std::nullopt;
    std::array<int, 4> out{};
    for (size_t i = 0; i < 4; ++i) out[i] = r->at(i).intReading().value_or(0);
    if (out[2] < 16 || out[3] < 16) return std::nullopt;
    return out;
  }
  // Two grabs of the middle of a picture, 400 ms apart.
  std::pair<std::optional<ScreenRegion>, std::optional<ScreenRegion>> twoGrabs(const std::array<int, 4>& rect) {
    const int w = std::min(rect[2] - 8, 160), h = std::min(rect[3] - 8, 90);
    const int x = rect[0] + (rect[2] - w) / 2, y = rect[1] + (rect[3] - h) / 2;
    auto first = ScreenRegion::grab(window, x, y, w, h);
    std::this_thread::sleep_for(400ms);
    return {first, ScreenRegion::grab(window, x, y, w, h)};
  }
  // Waits until the picture in that tile is a moving one of the colour
  // (blue: B's camera, else red: A's); the last grab is kept for the report.
  bool movingPatternIn(const std::string& tileSelector, bool blue, std::string& report) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      const auto rect = pictureOf(tileSelector);
      if (rect) {
        auto [a, b] = twoGrabs(*rect);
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
      std::ifstream in(screen, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(uie::Image::decode(bytes)) << screen;
    }
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "800", "600"}));
    ASSERT_TRUE(waitForTrue("innerWidth === 800 && innerHeight === 600")) << lastReply_;
  }
  // Picks an entry of a toolbar menu with real clicks. On a busy machine a
  // click can be lost: the opener is clicked again, up to three times, while
  // its menu has not opened within 5 s.
  void pick(const std::string& opener, const std::string& entry) {
    const std::string shown = "document.querySelector('" + entry + "') !== null";
    for (int attempt = 0; attempt < 3; ++attempt) {
      ASSERT_NO_FATAL_FAILURE(clickOn(opener));
      std::optional<uie::Value> open = waitFor(shown, 100);
      if (open && open->boolValue()) break;
    }
    ASSERT_TRUE(waitForTrue(shown)) << lastReply_;
    clickOn(entry);
    ASSERT_TRUE(waitForTrue("(document.documentElement.dataset.meetingMenu ?? '') === ''")) << lastReply_;
  }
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
  // A joins with computer audio.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
  clickOn("#lobby-primary");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAudio === 'unmuted' &&"
                          "document.documentElement.dataset.meetingVideo === 'off'")) << lastReply_ << log();
  // A's camera is off and the button says what a press does.
  EXPECT_TRUE(waitForTrue("document.querySelector('#tool-video .tool-label')?.textContent === 'Start video' &&"
                          "document.getElementById('tool-video').title === 'Start video'")) << lastReply_;

  // B joins headless with audio and video, in its own colours.
  std::replace(env_.begin(), env_.end(), std::string("QRV_SYNTHETIC_PATTERN=1"), std::string("QRV_SYNTHETIC_PATTERN=2"));
  secondMedia_ = {"audio", "video"};
  ASSERT_NO_FATAL_FAILURE(startSecond(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  std::optional<Leg> b;
  for (int i = 0; i < 100 && !b; ++i, std::this_thread::sleep_for(100ms)) b = leg("Second Tester");
  ASSERT_TRUE(b);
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

  // Leave; both programs end cleanly and log no fault, but for three notes of
  // the engine: the synthetic camera's id has no device part, a video
  // transport the bridge stopped serving (all video disabled) misses its pings,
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
  EXPECT_EQ(log().find("page script failed"), std::string::npos);
  auto faults = [](const std::string& text) {
    std::istringstream lines(faultLines(text));
    std::string out;
    for (std::string line; std::getline(lines, line);)
      if (line.find("stream lost ping on") == std::string::npos &&
          line.find("Found capturing mismatch: ") == std::string::npos)
        out += line + "\n";
    return out;
  };
  EXPECT_EQ(faults(log()), "");
  EXPECT_EQ(faults(secondLog()), "");
}

}  // namespace meeting_video_window_test
