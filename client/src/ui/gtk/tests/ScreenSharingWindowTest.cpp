// Screen sharing between two programs: A presents a window of the desktop,
// the whiteboard and its monitor, B receives them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <rapidjson/document.h>

#include "ProgramDriver.h"
#include "ui/bridge/PageBridge.h"
#include "ui/gtk/ControlClient.h"
#include "ui/gtk/XdoTool.h"
#include "ui/engine/Image.h"
#include "ui/engine/Value.h"

// Last: its macros (None, True, False) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
// The display of B's own for B in a window; its window program is not
// used here.
#define QRV_CAPTURE_TEST_WINDOWS "true"
#include "X11TestDesktop.h"

namespace screen_sharing_window_test {

using namespace qrv_program;
using namespace std::chrono_literals;
using uie::gtk::xdotool;

// A presents a window of the desktop to B: A in the real window under a
// window manager, B headless with its render streams written to files. The
// window, made by the test beside A's, has flat colours and a sharp pattern;
// what reaches B's received-screen stream is compared with it.
// A compositing manager on the tests' display while the object lives, so
// that clear windows show what lies beneath them; running once the display
// names its owner.
class CompositingManager {
 public:
  std::string start(Display* x) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    pid_ = spawnProgram("/usr/bin/xcompmgr", {"xcompmgr", "-n"}, env);
    if (pid_ <= 0) return "xcompmgr does not start";
    const Atom owner = XInternAtom(x, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(x))).c_str(), False);
    for (int i = 0; i < 200 && XGetSelectionOwner(x, owner) == 0; ++i) std::this_thread::sleep_for(50ms);
    return XGetSelectionOwner(x, owner) ? "" : "xcompmgr does not take the display";
  }
  ~CompositingManager() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

class SharingAWindowWithTwoClients : public MeetingDriver {
 protected:
  static constexpr int kWidth = 240, kHeight = 160;
  // The stream's colour depth: five bits a channel.
  static constexpr uint32_t kDepthMask = 0xF8F8F8;
  static constexpr int kCodedTolerance = 40;

  void SetUp() override {
    MeetingDriver::SetUp();
    if (HasFatalFailure()) return;
    x_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(x_);
    // Windows are found and placed the way a desktop does it: with a manager.
    ASSERT_EQ(wm_.start(), "");
  }
  void TearDown() override {
    // What B received last, for whoever looks at the run.
    std::error_code ec;
    if (!dump_.empty()) fs::copy_file(dump_ / "300.png", keptSnapshot("meeting-share-received.png"),
                                      fs::copy_options::overwrite_existing, ec);
    if (pattern_) XDestroyWindow(x_, pattern_);
    if (x_) XCloseDisplay(x_);
    MeetingDriver::TearDown();
  }

  // The shared window: left half `left`, right half `right`, and along the
  // bottom a one-pixel checkerboard of black and white.
  void paint(uint32_t left, uint32_t right) {
    left_ = left;
    right_ = right;
    GC gc = XCreateGC(x_, pattern_, 0, nullptr);
    XSetForeground(x_, gc, left);
    XFillRectangle(x_, pattern_, gc, 0, 0, kWidth / 2, kHeight - 16);
    XSetForeground(x_, gc, right);
    XFillRectangle(x_, pattern_, gc, kWidth / 2, 0, kWidth - kWidth / 2, kHeight - 16);
    for (int y = kHeight - 16; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        XSetForeground(x_, gc, ((x + y) & 1) ? 0xFFFFFF : 0x000000);
        XDrawPoint(x_, pattern_, gc, x, y);
      }
    XFreeGC(x_, gc);
    XSync(x_, False);
  }
  void makePattern(const std::string& title) {
    const int screen = DefaultScreen(x_);
    pattern_ = XCreateSimpleWindow(x_, RootWindow(x_, screen), 880, 80, kWidth, kHeight, 0, 0, 0x000000);
    XStoreName(x_, pattern_, title.c_str());
    const Atom netName = XInternAtom(x_, "_NET_WM_NAME", False);
    XChangeProperty(x_, pattern_, netName, XInternAtom(x_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    const long pid = ::getpid();
    XChangeProperty(x_, pattern_, XInternAtom(x_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | USSize | PSize;
    hints.x = 880;
    hints.y = 80;
    hints.width = kWidth;
    hints.height = kHeight;
    XSetWMNormalHints(x_, pattern_, &hints);
    // It keeps no pixels of its own: what a window over it uncovers is
    // drawn again (repaint).
    XSelectInput(x_, pattern_, ExposureMask);
    XMapWindow(x_, pattern_);
    XSync(x_, False);
    for (int i = 0; i < 100; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(x_, pattern_, &a) && a.map_state == IsViewable) break;
      std::this_thread::sleep_for(50ms);
    }
  }

  // B started from its command line, its streams written to dump_.
  void startViewer(const std::string& meeting) {
    dump_ = root_ / "dump";
    startSecond(meeting, {"QRV_STREAM_DUMP=" + dump_.string()});
  }

  // B's latest received-screen picture, read whole (the file is replaced,
  // never written in place); empty while there is none.
  std::shared_ptr<uie::Image> received(const char* file = "300.png") {
    const std::vector<uint8_t> bytes = fileBytes(dump_ / file);
    if (bytes.empty()) return nullptr;
    return uie::Image::decode(bytes);
  }
  static uint32_t at(const uie::Image& image, int x, int y) {
    const uint8_t* p = &image.pixels()[(static_cast<size_t>(y) * image.width() + x) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  // The window's client area on the screen.
  bool patternAt(int& x, int& y) {
    ::Window child = 0;
    return XTranslateCoordinates(x_, pattern_, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
  }
  // The picture holds the window at its place on the presenter's screen (or
  // is the window alone): both flat halves at the stream's depth and the
  // checkerboard's contrast; and nothing of the presenter's own meeting
  // window, which is not shared: its dark stage is not in the picture.
  std::string mismatch(const std::shared_ptr<uie::Image>& image, uint32_t left, uint32_t right) {
    if (!image) return "no picture";
    int ox = 0, oy = 0;
    if (image->width() != kWidth || image->height() != kHeight) {
      if (!patternAt(ox, oy)) return "the window is gone";
      if (ox < 0 || oy < 0 || ox + kWidth > int(image->width()) || oy + kHeight > int(image->height())) {
        // A picture of the shared window alone (with its frame): the
        // pattern lies inside it where its two halves are found.
        if (!findPattern(*image, left, right, ox, oy))
          return "size " + std::to_string(image->width()) + "x" + std::to_string(image->height());
      }
    }
    for (const auto& [x, y, want] : {std::tuple{4, 4, left}, std::tuple{kWidth / 2 - 4, kHeight / 2, left},
                                     std::tuple{kWidth / 2 + 4, 4, right}, std::tuple{kWidth - 4, kHeight - 20, right}}) {
      const uint32_t got = at(*image, ox + x, oy + y) & kDepthMask;
      if (got != (want & kDepthMask)) {
        char text[64];
        std::snprintf(text, sizeof text, "(%d,%d) is %06x, not %06x", x, y, got, want & kDepthMask);
        return text;
      }
    }
    int contrast = 0;
    for (int x = 10; x < 30; ++x)
      contrast += std::abs(int(at(*image, ox + x, oy + kHeight - 8) & 0xFF) -
                           int(at(*image, ox + x + 1, oy + kHeight - 8) & 0xFF)) > 128;
    if (contrast < 15) return "the checkerboard is blurred (" + std::to_string(contrast) + " of 20 edges)";
    if (image->width() > kWidth) {
      int mx = 0, my = 0;
      ::Window child = 0;
      XTranslateCoordinates(x_, window, DefaultRootWindow(x_), 400, 300, &mx, &my, &child);
      if (mx >= 0 && my >= 0 && mx < int(image->width()) && my < int(image->height()) &&
          (at(*image, mx, my) & kDepthMask) == (0x0F1720u & kDepthMask))
        return "the presenter's own window is in the picture";
    }
    return "";
  }
  // The offset of the pattern in a picture smaller than the screen.
  bool findPattern(const uie::Image& image, uint32_t left, uint32_t right, int& ox, int& oy) {
    const int w = int(image.width()), h = int(image.height());
    for (int y = 0; y + kHeight <= h; ++y)
      for (int x = 0; x + kWidth <= w; ++x)
        if ((at(image, x + 4, y + 4) & kDepthMask) == (left & kDepthMask) &&
            (at(image, x + kWidth - 4, y + kHeight - 20) & kDepthMask) == (right & kDepthMask) &&
            (at(image, x + kWidth / 2 + 4, y + 4) & kDepthMask) == (right & kDepthMask)) {
          ox = x;
          oy = y;
          return true;
        }
    return false;
  }

  // Draws the window again when something has uncovered part of it.
  void repaint() {
    XEvent e;
    bool exposed = false;
    while (XCheckWindowEvent(x_, pattern_, ExposureMask, &e)) exposed = true;
    if (exposed) paint(left_, right_);
  }

  std::string waitForPicture(uint32_t left, uint32_t right) {
    std::string last;
    for (int i = 0; i < 1200; ++i) {
      repaint();
      last = mismatch(received(), left, right);
      if (last.empty()) return "";
      std::this_thread::sleep_for(50ms);
    }
    return last;
  }

  // The road of the screen stream as the data-protocol server sees it: its
  // publisher, its viewer (the other member of its tree) and the node the
  // viewer reports as its seeder, and how many stream packets the system
  // proxy has relayed to the viewer.
  struct ScreenRoad {
    uint32_t publisher = 0, viewer = 0, seeder = 0, viaProxy = 0;
  };
  ScreenRoad screenRoad() {
    constexpr uint32_t kSystemProxy = 0xFFFF0001;
    ScreenRoad road;
    const auto reply = service.admin("GET", "/_admin/dp/state", "");
    rapidjson::Document state;
    state.Parse(reply.body.c_str());
    if (reply.status != 200 || state.HasParseError() || !state.IsObject()) return road;
    for (const auto& stream : state["streams"].GetArray()) {
      if (stream["type"].GetUint() != 2) continue;
      road.publisher = stream["node0"].GetUint();
      for (const auto& entry : stream["tree"].GetObject()) {
        const auto ln = static_cast<uint32_t>(std::stoul(entry.name.GetString()));
        if (ln == road.publisher || ln == kSystemProxy) continue;
        road.viewer = ln;
        road.seeder = entry.value["sn"].GetUint();
      }
    }
    const auto& forwarded = state["proxy"]["forwarded"];
    const std::string viewer = std::to_string(road.viewer);
    if (forwarded.HasMember(viewer.c_str()) && forwarded[viewer.c_str()].HasMember("P2PStrmData"))
      road.viaProxy = forwarded[viewer.c_str()]["P2PStrmData"].GetUint();
    return road;
  }

  // The number of colours of the root window's pixels under an element.
  size_t coloursUnder(const std::string& selector) {
    std::optional<uie::Value> r = eval("const r = document.querySelector('" + selector +
                                       "').getBoundingClientRect();"
                                       "return [Math.round(r.left), Math.round(r.top), Math.round(r.width),"
                                       "        Math.round(r.height)];");
    if (!r) return 0;
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(x_, window, DefaultRootWindow(x_), r->at(0).intReading().value_or(0),
                          r->at(1).intReading().value_or(0), &rootX, &rootY, &child);
    const int w = r->at(2).intReading().value_or(0), h = r->at(3).intReading().value_or(0);
    if (w <= 4 || h <= 4) return 0;
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), rootX + 2, rootY + 2, w - 4, h - 4, AllPlanes, ZPixmap);
    if (!image) return 0;
    std::set<unsigned long> colours;
    for (int y = 0; y < h - 4; y += 2)
      for (int x = 0; x < w - 4; x += 2) colours.insert(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return colours.size();
  }

  // B's media notices for that session, in order ("audio,screensharing:p", ...).
  std::vector<std::string> mediaSeenBySecond(int sid) const {
    const std::string prefix = "RT_MESSAGE: NOTIFY-SET_MEDIA, " + std::to_string(sid) + ", ";
    std::istringstream lines(secondLog());
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      std::string media = line.substr(at + prefix.size());
      media = media.substr(0, media.find(", "));
      while (!media.empty() && (media.back() == ',' || media.back() == ' ')) media.pop_back();
      out.push_back(media);
    }
    return out;
  }

  void resizeAndCheck(const std::string& name) {
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "1280", "800"}));
    ASSERT_TRUE(waitForTrue("innerWidth === 1280 && innerHeight === 800")) << lastReply_;
    check(name + "-1280x800");
    ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), "800", "600"}));
    ASSERT_TRUE(waitForTrue("innerWidth === 800 && innerHeight === 600")) << lastReply_;
    // The larger window covered part of the shared one, which keeps no
    // pixels of its own: it is drawn again as it was.
    paint(left_, right_);
  }

  // How many of the points have the presenter's colour (at the stream's
  // depth, or each channel within tolerance of it where a coded picture
  // blurs a thin line over a coloured screen) within two pixels.
  static int strokeCovers(const uie::Image& image, const std::vector<std::pair<int, int>>& points,
                          int tolerance = 0) {
    const auto near = [tolerance](uint32_t c) {
      if (tolerance == 0) return (c & kDepthMask) == (0x2773A7u & kDepthMask);
      for (int shift : {0, 8, 16})
        if (std::abs(int((c >> shift) & 0xFF) - int((0x2773A7u >> shift) & 0xFF)) > tolerance) return false;
      return true;
    };
    int covered = 0;
    for (const auto& [px, py] : points) {
      bool found = false;
      for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -2; dx <= 2 && !found; ++dx) {
          const int x = px + dx, y = py + dy;
          if (x < 0 || y < 0 || x >= int(image.width()) || y >= int(image.height())) continue;
          found = near(at(image, x, y));
        }
      covered += found;
    }
    return covered;
  }
  // The colours round each point the picture misses, for a failure's report.
  static std::string missedColours(const uie::Image& image, const std::vector<std::pair<int, int>>& points,
                                   int tolerance) {
    std::string out;
    for (const auto& point : points) {
      if (strokeCovers(image, {point}, tolerance)) continue;
      char text[64];
      std::snprintf(text, sizeof text, " (%d,%d)=%06X", point.first, point.second,
                    at(image, point.first, point.second));
      out += text;
    }
    return out;
  }

  uint32_t rootPixel(int x, int y) {
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return pixel;
  }

  // The same on the presenter's own screen, the board's origin at (ox, oy)
  // of the root window.
  int screenStrokeCovers(int ox, int oy, const std::vector<std::pair<int, int>>& points) {
    int covered = 0;
    for (const auto& [px, py] : points) {
      XImage* image = XGetImage(x_, DefaultRootWindow(x_), ox + px - 2, oy + py - 2, 5, 5, AllPlanes, ZPixmap);
      if (!image) continue;
      bool found = false;
      for (int y = 0; y < 5 && !found; ++y)
        for (int x = 0; x < 5 && !found; ++x)
          found = (XGetPixel(image, x, y) & kDepthMask) == (0x2773A7u & kDepthMask);
      XDestroyImage(image);
      covered += found;
    }
    return covered;
  }

  // xdotool on another display than the test's.
  static bool xdotoolOn(const std::string& display, std::vector<std::string> args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    args.insert(args.begin(), "xdotool");
    const pid_t pid = spawnProgram("/usr/bin/xdotool", std::move(args), std::move(env));
    if (pid <= 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // Waits for a condition in B's main window.
  bool secondTrue(const std::string& condition) {
    for (int i = 0; i < 600; ++i) {
      std::optional<uie::Value> v = evalSecond("return Boolean(" + condition + ");");
      if (v && v->boolValue()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // A screen as its X server shows it; null when it cannot be read.
  static std::shared_ptr<uie::Image> screenOf(Display* x) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x, DefaultRootWindow(x), &a)) return nullptr;
    XImage* grab = XGetImage(x, DefaultRootWindow(x), 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!grab) return nullptr;
    std::vector<uint8_t> bgra(static_cast<size_t>(a.width) * a.height * 4);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(grab, x, y);
        uint8_t* o = &bgra[(static_cast<size_t>(y) * a.width + x) * 4];
        o[0] = p & 0xFF;
        o[1] = (p >> 8) & 0xFF;
        o[2] = (p >> 16) & 0xFF;
        o[3] = 0xFF;
      }
    XDestroyImage(grab);
    return uie::Image::fromPixels(a.width, a.height, std::move(bgra));
  }
  static void keep(const uie::Image& picture, const std::string& name) {
    std::vector<uint8_t> png;
    if (picture.save(uie::Image::Encoding::Png, png))
      std::ofstream(keptSnapshot(name), std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                 static_cast<std::streamsize>(png.size()));
  }

  uint32_t left_ = 0, right_ = 0;
  Display* x_ = nullptr;
  ::Window pattern_ = 0;
  WindowManager wm_;
  fs::path dump_;
};

TEST_F(SharingAWindowWithTwoClients, AChosenWindowReachesTheOtherAndFollowsPauseResumeAndStop) {
  const std::string meeting = "meet.quorvane.test/hana.host";
  const std::string title = "Shared <pattern> & co";
  makePattern(title);
  paint(0x3366CC, 0xCC6633);
  ASSERT_NO_FATAL_FAILURE(joinAsDemoWithComputerAudio(meeting));
  ASSERT_NO_FATAL_FAILURE(startViewer(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
  ASSERT_TRUE(waitForSecondLog("[meeting] Meeting started in", 1)) << secondLog();
  const std::optional<Leg> a = leg("Dana Demo");
  ASSERT_TRUE(a);

  // Share: the selection with the monitor's live thumbnail.
  ASSERT_TRUE(waitForTrue("document.getElementById('tool-share') && !document.getElementById('tool-share').disabled"))
      << lastReply_ << log();
  clickOn("#tool-share");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSi2s === 'start:main' &&"
                          "document.querySelector('.share-thumb[data-src=\"350\"]') !== null")) << lastReply_ << log();
  size_t colours = 0;
  for (int i = 0; i < 200 && colours < 8; ++i) {
    std::this_thread::sleep_for(50ms);
    colours = coloursUnder(".share-thumb[data-src=\"350\"]");
  }
  EXPECT_GE(colours, 8u) << "the monitor's thumbnail is blank" << log();
  check("meeting-share-selection-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-share-selection"));

  // Choose apps: the window the test made is listed by its title, as text.
  clickOn("#si2s-choose-apps");
  const std::string row = "[...document.querySelectorAll('#si2s-apps .app-row')].find((r) => "
                          "r.querySelector('.app-title')?.textContent === " + uie::bridge::jsonQuote(title) + ")";
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSi2s === 'start:choose_apps' && " + row +
                          " !== undefined")) << lastReply_ << log();
  check("meeting-share-choose-apps-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-share-choose-apps"));
  ASSERT_TRUE(eval("const row = " + row + "; row.querySelector('input').dataset.qrvTick = '1'; return 0;"))
      << lastReply_;
  clickOn("#si2s-apps input[data-qrv-tick]");
  ASSERT_TRUE(waitForTrue(row + "?.querySelector('input').checked === true && "
                          "document.getElementById('si2s-continue')?.disabled === false")) << lastReply_;
  // Only the ticked window: windows that come later are not shared.
  if (eval("return document.querySelector('input[data-action=\"si2s-auto\"]').checked;")->boolValue()) {
    clickOn("input[data-action=\"si2s-auto\"]");
    // Until the dialog is drawn again from the program's answer (the switch
    // without its checked attribute): a redraw between the press and the
    // release of the next click would take the button from under it.
    ASSERT_TRUE(waitForTrue("document.querySelector('input[data-action=\"si2s-auto\"]')?.checked === false &&"
                            "!document.querySelector('input[data-action=\"si2s-auto\"]').hasAttribute('checked')"))
        << lastReply_;
  }
  clickOn("#si2s-continue");

  // A presents; B hears of it and receives the window's pixels.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'presenting-screen' &&"
                          "document.getElementById('share-pause') !== null")) << lastReply_ << log();
  EXPECT_TRUE(waitForSecondLog("RT_MESSAGE: NOTIFY-BROADCAST-START, " + std::to_string(a->sid) + ",", 1))
      << secondLog();
  EXPECT_EQ(waitForPicture(0x3366CC, 0xCC6633), "") << secondLog();
  // The picture is the shared window (with its frame), not the monitor
  // with the rest left empty.
  if (auto picture = received()) {
    EXPECT_LT(int(picture->width()), kWidth + 40);
    EXPECT_LT(int(picture->height()), kHeight + 60);
  }
  // The bar says which window is shared, as text.
  std::optional<uie::Value> bar = eval("return document.querySelector('.share-bar-text')?.textContent ?? '';");
  ASSERT_TRUE(bar) << lastReply_;
  EXPECT_EQ(bar->toUtf8(), "You are sharing " + title);
  // The two clients are linked: the viewer takes the screen from the
  // presenter, and the proxy relays it nothing more.
  ScreenRoad road;
  for (int i = 0; i < 600; ++i) {
    road = screenRoad();
    if (road.viewer != 0 && road.seeder == road.publisher) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(road.viewer, 0u) << secondLog();
  EXPECT_EQ(road.seeder, road.publisher) << "the viewer still takes the screen from " << road.seeder;
  paint(0x33CC66, 0xCC6633);
  EXPECT_EQ(waitForPicture(0x33CC66, 0xCC6633), "") << "the picture does not follow the window";
  EXPECT_EQ(screenRoad().viaProxy, road.viaProxy) << "the proxy still relays the screen to the viewer";
  check("meeting-share-presenting-800x600");

  // Pause: B's picture stays while the window changes.
  const size_t statuses = count(secondLog(), "ScreenSharingController::onSessionStatus: ");
  clickOn("#share-pause");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharingPaused === 'true' &&"
                          "document.getElementById('share-pause')?.dataset.action === 'share-resume'")) << lastReply_;
  EXPECT_TRUE(waitForSecondLog("ScreenSharingController::onSessionStatus: ", statuses + 1)) << secondLog();
  paint(0x9933CC, 0x66CC33);
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(mismatch(received(), 0x33CC66, 0xCC6633), "") << "the picture changed while paused";
  }
  check("meeting-share-paused-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-share-paused"));

  // Resume: it follows again.
  clickOn("#share-pause");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharingPaused === 'false'")) << lastReply_;
  EXPECT_EQ(waitForPicture(0x9933CC, 0x66CC33), "") << "the picture does not follow after resuming";
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-share-presenting"));

  // Stop: A's mode is none, B hears A's media without presenting.
  const std::vector<std::string> before = mediaSeenBySecond(a->sid);
  ASSERT_NO_FATAL_FAILURE(clickUntil("#share-stop", "document.documentElement.dataset.meetingSharing === 'none'"));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'none' &&"
                          "document.getElementById('tool-share') !== null")) << lastReply_ << log();
  std::vector<std::string> after;
  for (int i = 0; i < 600 && after.size() <= before.size(); ++i) {
    std::this_thread::sleep_for(50ms);
    after = mediaSeenBySecond(a->sid);
  }
  ASSERT_GT(after.size(), before.size()) << secondLog();
  EXPECT_NE(std::find(before.begin(), before.end(), "audio,screensharing:p"), before.end())
      << testing::PrintToString(before);
  EXPECT_EQ(after.back().find("screensharing:p"), std::string::npos) << after.back();

  // The whiteboard: A presents it and its board opens in a window of its
  // own; there A picks the pen with a click and drags a stroke with the
  // pointer; B sees it in the presenter's colour along the path, and A's
  // undo from the keyboard takes it away again. The window's close button
  // ends the presentation.
  clickOn("#tool-share");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSi2s === 'start:main' &&"
                          "document.querySelector('.share-option[data-type=\"whiteboard\"]') !== null")) << lastReply_;
  clickOn(".share-option[data-type=\"whiteboard\"]");
  ASSERT_TRUE(waitForTrue("document.querySelector('.share-option[data-type=\"whiteboard\"]')?.getAttribute("
                          "'aria-pressed') === 'true' && document.getElementById('si2s-continue')?.disabled === false"))
      << lastReply_;
  clickOn("#si2s-continue");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'presenting-whiteboard' &&"
                          "document.getElementById('board-note') !== null && document.getElementById('board-view') "
                          "=== null")) << lastReply_ << log();
  check("meeting-whiteboard-presenting-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-whiteboard-presenting"));
  unsigned long boardWindow = 0;
  for (int i = 0; i < 200 && !(boardWindow = windowHandle("whiteboard")); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_NE(boardWindow, 0u) << control(R"({"cmd":"windows"})") << log();
  ASSERT_TRUE(trueIn("whiteboard", "document.documentElement.dataset.boardWindowReady === 'true' &&"
                                   "document.getElementById('board-pen') !== null")) << lastReply_ << log();
  // It opens at 800 by 600 with the keyboard on its first tool.
  ASSERT_TRUE(trueIn("whiteboard", "innerWidth === 800 && innerHeight === 600 &&"
                                   "document.activeElement?.id === 'board-pen'")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotWindow("whiteboard", "board-window", boardWindow, 1280, 800, "toolbar", false));
  ASSERT_NO_FATAL_FAILURE(snapshotWindow("whiteboard", "board-window", boardWindow, 800, 600, "toolbar", false));
  // The board opens with the pen picked: the first stroke draws.
  ASSERT_TRUE(trueIn("whiteboard", "document.documentElement.dataset.meetingWhiteboardTool === 'pen' &&"
                                   "document.getElementById('board-pen')?.getAttribute('aria-pressed') === 'true'"))
      << lastReply_ << log();
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingWhiteboardTool === 'pen'")) << lastReply_;
  // B shows the presenter's board, as large as A shows it.
  const std::optional<Rect> board = rectIn("whiteboard", "#board-view");
  ASSERT_TRUE(board) << lastReply_;
  const auto boardReceived = [&] {
    auto picture = received();
    return picture && int(picture->width()) == (*board)[2] && int(picture->height()) == (*board)[3] ? picture
                                                                                                   : nullptr;
  };
  for (int i = 0; i < 600 && !boardReceived(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(boardReceived()) << "B shows no whiteboard" << secondLog();
  int bx = 0, by = 0;
  ::Window child = 0;
  XTranslateCoordinates(x_, boardWindow, DefaultRootWindow(x_), (*board)[0], (*board)[1], &bx, &by, &child);
  // The path in the board's own points (the presenter's board is as large
  // as it is shown), from a quarter to three quarters across, a little down.
  std::vector<std::pair<int, int>> path;
  for (int i = 0; i <= 8; ++i)
    path.emplace_back((*board)[2] / 4 + i * (*board)[2] / 16, (*board)[3] / 3 + i * (*board)[3] / 48);
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(bx + path[0].first), std::to_string(by + path[0].second)}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  for (const auto& [x, y] : path) {
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(bx + x), std::to_string(by + y)}));
  }
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  // A's own board shows it at once where it was drawn.
  int shown = 0;
  for (int i = 0; i < 200 && shown < int(path.size()); ++i) {
    shown = screenStrokeCovers(bx, by, path);
    if (shown < int(path.size())) std::this_thread::sleep_for(50ms);
  }
  // The points a picture misses, for a failure's report.
  const auto missed = [&](const std::function<int(const std::pair<int, int>&)>& covers) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i)
      if (!covers(path[i]))
        out += " " + std::to_string(i) + ":(" + std::to_string(path[i].first) + "," + std::to_string(path[i].second) + ")";
    return out;
  };
  // A's lines of its board's size and strokes, for a failure's report: when
  // its own picture of the board took a new size against the stroke's start.
  const auto boardLines = [&] {
    std::istringstream lines(log());
    std::string out, line;
    while (std::getline(lines, line))
      if (line.find("whiteboard::updateSnapshot") != std::string::npos || line.find("New item") != std::string::npos ||
          line.find("start_draw") != std::string::npos || line.find("Painter[") != std::string::npos)
        out += "\n" + line.substr(0, 240);
    return out;
  };
  // The lines of a program's screen stream that tell of a block or frame
  // left out on its way (coded too large, refused as old, out of range).
  const auto streamLines = [](const std::string& text) {
    std::istringstream lines(text);
    std::string out, line;
    while (std::getline(lines, line))
      for (const char* needle : {"does not fit its slot", "to old", "out of range", "must be META", "Create new GN encoder",
                                 "refresh deceded image"})
        if (line.find(needle) != std::string::npos) {
          out += "\n" + line.substr(0, 240);
          break;
        }
    return out;
  };
  EXPECT_EQ(shown, int(path.size())) << "A's board does not show the stroke under the pointer's path, missing"
                                     << missed([&](const auto& p) { return screenStrokeCovers(bx, by, {p}); })
                                     << boardLines();
  int covered = 0;
  for (int i = 0; i < 600 && covered < int(path.size()); ++i) {
    std::this_thread::sleep_for(50ms);
    if (auto picture = boardReceived()) covered = strokeCovers(*picture, path);
  }
  // Where the board stands now: one that moved since the path was laid out
  // took the stroke at other points of its own than the path's.
  const auto boardMoved = [&] {
    const std::optional<Rect> now = rectIn("whiteboard", "#board-view");
    if (!now) return std::string("\nthe board is no longer on the page");
    if (*now == *board) return std::string();
    return "\nthe board moved from " + std::to_string((*board)[0]) + "," + std::to_string((*board)[1]) + " " +
           std::to_string((*board)[2]) + "x" + std::to_string((*board)[3]) + " to " + std::to_string((*now)[0]) + "," +
           std::to_string((*now)[1]) + " " + std::to_string((*now)[2]) + "x" + std::to_string((*now)[3]);
  };
  // Which side lost a point B misses: A's own board still showing it
  // points at the way out (the flush, the encoder, B's decoder), else at
  // A's input.
  if (auto picture = boardReceived(); picture && covered < int(path.size()))
    ADD_FAILURE() << "B's board does not show the stroke along its path, missing"
                  << missed([&](const auto& p) { return strokeCovers(*picture, {p}); })
                  << missedColours(*picture, path, 0) << "\nof which A's own board now misses"
                  << missed([&](const auto& p) { return screenStrokeCovers(bx, by, {p}); }) << boardMoved() << boardLines()
                  << "\nthe board's stream lines of A and B:" << streamLines(log()) << "\n--" << streamLines(secondLog());
  EXPECT_EQ(covered, int(path.size())) << "B's board does not show the stroke along its path";
  if (auto picture = boardReceived()) {
    // Away from the stroke the board stays clear.
    EXPECT_EQ(strokeCovers(*picture, {{(*board)[2] / 4, (*board)[3] * 3 / 4}}), 0);
  }
  // Undo from the keyboard: the button with the focus, Enter.
  ASSERT_TRUE(evalIn("whiteboard", "document.getElementById('board-undo').focus(); return 0;")) << lastReply_;
  ASSERT_NO_FATAL_FAILURE(snapshotWindow("whiteboard", "board-window", boardWindow, 800, 600, "annotating", false));
  activate(boardWindow);
  key("Return");
  for (int i = 0; i < 600 && covered > 0; ++i) {
    std::this_thread::sleep_for(50ms);
    if (auto picture = boardReceived()) covered = strokeCovers(*picture, path);
  }
  EXPECT_EQ(covered, 0) << "undo leaves the stroke on B's board";
  ASSERT_NO_FATAL_FAILURE(snapshotWindow("whiteboard", "board-window", boardWindow, 1280, 800, "annotating", false));
  ASSERT_TRUE(askToClose(boardWindow));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'none'")) << lastReply_;
  for (int i = 0; i < 200 && windowHandle("whiteboard"); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(windowHandle("whiteboard"), 0u) << "the whiteboard window stays after the presentation";

  const int screenWidth = DisplayWidth(x_, DefaultScreen(x_)), screenHeight = DisplayHeight(x_, DefaultScreen(x_));
  // Both windows over the whole monitor once the capture has told its area.
  const auto coversScreen = [&](const std::string& id) {
    const ::Window w = windowHandle(id);
    XWindowAttributes a{};
    int x = -1, y = -1;
    ::Window child = 0;
    return w && XGetWindowAttributes(x_, w, &a) && a.map_state == IsViewable &&
           XTranslateCoordinates(x_, w, DefaultRootWindow(x_), 0, 0, &x, &y, &child) && x == 0 && y == 0 &&
           a.width == screenWidth && a.height == screenHeight;
  };
  const auto presentMonitor = [&] {
    clickOn("#tool-share");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSi2s === 'start:main' &&"
                            "document.querySelector('.share-option[data-type=\"monitor\"]') !== null")) << lastReply_;
    clickOn(".share-option[data-type=\"monitor\"]");
    ASSERT_TRUE(waitForTrue("document.querySelector('.share-option[data-type=\"monitor\"]')?.getAttribute("
                            "'aria-pressed') === 'true' && document.getElementById('si2s-continue')?.disabled === false"))
        << lastReply_;
    clickOn("#si2s-continue");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'presenting-screen' &&"
                            "document.getElementById('board-pen') !== null")) << lastReply_ << log();
  };
  // A stroke dragged with the pointer over the shared window.
  const auto dragOver = [&](const std::vector<std::pair<int, int>>& points) {
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(points[0].first), std::to_string(points[0].second)}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    for (const auto& [x, y] : points) ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
  };
  // Whether a click over the sharing window reaches the shared window.
  const auto clickReachesPattern = [&](int x, int y) {
    XSelectInput(x_, pattern_, ExposureMask | ButtonPressMask);
    XSync(x_, False);
    bool pressed = false;
    if (xdotool({"mousemove", std::to_string(x), std::to_string(y)}) && xdotool({"click", "1"}))
      for (int i = 0; i < 100 && !pressed; ++i) {
        XEvent e;
        pressed = XCheckWindowEvent(x_, pattern_, ButtonPressMask, &e);
        if (!pressed) std::this_thread::sleep_for(50ms);
      }
    XSelectInput(x_, pattern_, ExposureMask);
    return pressed;
  };

  // A presents its monitor without a compositing manager: the sharing
  // window is cut to what it draws. With the pen an input-only cover takes
  // the pointer for it: the stroke shows on A's screen and the screen
  // beneath stays in sight; undo takes the stroke off the screen, and with
  // the pen put down a click reaches the window beneath again.
  {
    ASSERT_NO_FATAL_FAILURE(presentMonitor());
    bool placed = false;
    for (int i = 0; i < 400 && !placed; ++i) {
      placed = coversScreen("share");
      if (!placed) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(placed) << "the sharing window does not cover the shared monitor" << log();
    // The frame is the monitor's: its window covers it and, cut to what its
    // page draws, its drawn edges are the monitor's edges (not those of the
    // size its window had before it was placed).
    std::string frameBounds;
    const auto frameOnEdges = [&] {
      if (!coversScreen("highlight")) {
        frameBounds = "the frame's window does not cover the monitor";
        return false;
      }
      int bounding = 0, clip = 0, bx = 0, by = 0, cx = 0, cy = 0;
      unsigned bw = 0, bh = 0, cw = 0, ch = 0;
      if (!XShapeQueryExtents(x_, windowHandle("highlight"), &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch))
        return false;
      frameBounds = "drawn " + std::to_string(bw) + "x" + std::to_string(bh) + "+" + std::to_string(bx) + "+" +
                    std::to_string(by);
      const bool edges = (rootPixel(screenWidth - 2, screenHeight / 2) & 0xFFFFFF) == 0x2773A7u &&
                         (rootPixel(screenWidth / 2, screenHeight - 2) & 0xFFFFFF) == 0x2773A7u &&
                         (rootPixel(1, screenHeight / 2) & 0xFFFFFF) == 0x2773A7u &&
                         (rootPixel(screenWidth / 2, 1) & 0xFFFFFF) == 0x2773A7u;
      frameBounds += edges ? "" : ", not along all four edges of the monitor";
      return bounding && bx == 0 && by == 0 && int(bw) == screenWidth && int(bh) == screenHeight && edges;
    };
    bool framed = false;
    for (int i = 0; i < 200 && !(framed = frameOnEdges()); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(framed) << frameBounds << " on a monitor of " << screenWidth << "x" << screenHeight;
    int px = 0, py = 0;
    ASSERT_TRUE(patternAt(px, py));
    // Covered by the sharing window before its cut, the shared window keeps
    // no pixels of its own: it is drawn again as it was.
    paint(left_, right_);
    clickOn("#board-pen");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingWhiteboardTool === 'pen'")) << lastReply_;
    std::vector<std::pair<int, int>> strokePath;
    for (int i = 0; i <= 8; ++i) strokePath.emplace_back(px + 20 + i * (kWidth - 40) / 8, py + 30 + i * 8);
    // The cover: an input-only window of the program's just over the
    // sharing window (wherever the window manager keeps that now).
    std::string inputOnly;  // the input-only windows seen, for a failure's report
    const auto coverShown = [&] {
      ::Window root = 0, parent = 0, *children = nullptr, child = 0;
      unsigned count = 0;
      bool shown = false;
      inputOnly.clear();
      XWindowAttributes share{};
      int sx = 0, sy = 0;
      const ::Window sharing = windowHandle("share");
      if (!sharing || !XGetWindowAttributes(x_, sharing, &share) ||
          !XTranslateCoordinates(x_, sharing, DefaultRootWindow(x_), 0, 0, &sx, &sy, &child))
        return false;
      inputOnly = " (the sharing window at " + std::to_string(sx) + "," + std::to_string(sy) + ")";
      if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count))
        for (unsigned i = 0; i < count && !shown; ++i) {
          XWindowAttributes a{};
          if (!XGetWindowAttributes(x_, children[i], &a) || a.c_class != InputOnly) continue;
          inputOnly += " " + std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) +
                       "+" + std::to_string(a.y) + (a.override_redirect ? " override" : "") +
                       (a.map_state == IsViewable ? " mapped" : "");
          shown = a.override_redirect && a.map_state == IsViewable && a.x == sx && a.y == sy &&
                  a.width == share.width && a.height == share.height;
        }
      if (children) XFree(children);
      return shown;
    };
    bool coverUp = false;
    for (int i = 0; i < 200 && !(coverUp = coverShown()); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(coverUp) << "no cover takes the pointer over the cut sharing window:" << inputOnly;
    ASSERT_NO_FATAL_FAILURE(dragOver(strokePath));
    int drawn = 0;
    for (int i = 0; i < 200 && drawn < int(strokePath.size()); ++i) {
      drawn = screenStrokeCovers(0, 0, strokePath);
      if (drawn < int(strokePath.size())) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(drawn, int(strokePath.size())) << "without a compositing manager the pen draws nothing on A's screen";
    EXPECT_EQ(rootPixel(px + kWidth / 4, py + kHeight - 40) & kDepthMask, left_ & kDepthMask)
        << "the sharing window covers the screen beneath";
    clickOn("#board-undo");
    for (int i = 0; i < 200 && drawn > 0; ++i) {
      std::this_thread::sleep_for(50ms);
      drawn = screenStrokeCovers(0, 0, strokePath);
    }
    EXPECT_EQ(drawn, 0) << "undo leaves the stroke on A's screen";
    clickOn("#board-pen");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingWhiteboardTool === 'none'")) << lastReply_;
    for (int i = 0; i < 200 && coverShown(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(clickReachesPattern(px + kWidth / 2, py + kHeight / 2))
        << "with the pen put down a click does not reach the window below";
    ASSERT_NO_FATAL_FAILURE(clickUntil("#share-stop", "document.documentElement.dataset.meetingSharing === 'none'"));
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'none'")) << lastReply_;
    for (int i = 0; i < 200 && windowHandle("share"); ++i) std::this_thread::sleep_for(50ms);
  }

  // A presents its monitor under a compositing manager: the frame and the
  // sharing window cover it, kept above the others, and without a tool a
  // click over the sharing window reaches the window under it.
  CompositingManager compositor;
  ASSERT_EQ(compositor.start(x_), "");
  ASSERT_NO_FATAL_FAILURE(presentMonitor());
  bool placed = false;
  for (int i = 0; i < 400 && !placed; ++i) {
    placed = coversScreen("share") && coversScreen("highlight");
    if (!placed) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(placed) << "the share windows do not cover the shared monitor" << log();
  {
    // The frame shows along the monitor's edge once the page has drawn it.
    unsigned long pixel = 0;
    for (int i = 0; i < 200 && (pixel & 0xFFFFFF) != 0x2773A7u; ++i) {
      if (i) std::this_thread::sleep_for(50ms);
      XImage* edge = XGetImage(x_, DefaultRootWindow(x_), screenWidth / 2, 1, 1, 1, AllPlanes, ZPixmap);
      ASSERT_TRUE(edge);
      pixel = XGetPixel(edge, 0, 0);
      XDestroyImage(edge);
    }
    EXPECT_EQ(pixel & 0xFFFFFF, 0x2773A7u) << "no frame round the shared monitor";
  }
  int px = 0, py = 0;
  ASSERT_TRUE(patternAt(px, py));
  {
    // The clear sharing window lets A see its own screen: the shared window
    // shows through it in its colours.
    unsigned long under = 0;
    for (int i = 0; i < 200 && (under & kDepthMask) != (left_ & kDepthMask); ++i) {
      if (i) std::this_thread::sleep_for(50ms);
      repaint();
      XImage* spot = XGetImage(x_, DefaultRootWindow(x_), px + kWidth / 4, py + kHeight / 3, 1, 1, AllPlanes, ZPixmap);
      ASSERT_TRUE(spot);
      under = XGetPixel(spot, 0, 0) & 0xFFFFFF;
      XDestroyImage(spot);
    }
    EXPECT_EQ(under & kDepthMask, left_ & kDepthMask) << std::hex << under << ": the sharing window hides A's screen";
  }
  EXPECT_TRUE(clickReachesPattern(px + kWidth / 2, py + kHeight / 2))
      << "a click over the sharing window without a tool does not reach the window below";
  check("meeting-share-annotate-800x600");
  ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-share-annotate"));

  // With the pen the pointer draws over the screen in the sharing window,
  // in the screen's own points. A's screen shows the stroke, and B sees it
  // in the shared picture, which leaves the sharing window itself out.
  clickOn("#board-pen");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingWhiteboardTool === 'pen'")) << lastReply_;
  std::vector<std::pair<int, int>> screenPath;
  for (int i = 0; i <= 8; ++i) screenPath.emplace_back(px + 20 + i * (kWidth - 40) / 8, py + 30 + i * 8);
  ASSERT_NO_FATAL_FAILURE(dragOver(screenPath));
  shown = 0;
  for (int i = 0; i < 200 && shown < int(screenPath.size()); ++i) {
    shown = screenStrokeCovers(0, 0, screenPath);
    if (shown < int(screenPath.size())) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(shown, int(screenPath.size())) << "A's screen does not show the stroke under the pointer's path";
  // Away from the stroke the sharing window stays clear: the shared window
  // shows through it.
  EXPECT_EQ(rootPixel(px + kWidth / 4, py + kHeight - 40) & kDepthMask, left_ & kDepthMask)
      << "the sharing window covers the screen beneath";
  const auto screenSized = [&](const char* file) -> std::shared_ptr<uie::Image> {
    auto picture = received(file);
    return picture && int(picture->width()) == screenWidth && int(picture->height()) == screenHeight ? picture
                                                                                                       : nullptr;
  };
  covered = 0;
  for (int i = 0; i < 600 && covered < int(screenPath.size()); ++i) {
    std::this_thread::sleep_for(50ms);
    if (auto picture = screenSized("300.png")) covered = strokeCovers(*picture, screenPath, kCodedTolerance);
  }
  if (covered < int(screenPath.size())) {
    auto picture = screenSized("300.png");
    ADD_FAILURE() << "B does not see the stroke over the screen:"
                  << (picture ? missedColours(*picture, screenPath, kCodedTolerance) : std::string(" no picture"));
  }
  check("meeting-share-annotating-800x600");
  clickOn("#board-undo");
  for (int i = 0; i < 600 && covered > 0; ++i) {
    std::this_thread::sleep_for(50ms);
    if (auto picture = screenSized("300.png")) covered = strokeCovers(*picture, screenPath, kCodedTolerance);
  }
  EXPECT_EQ(covered, 0) << "undo leaves the stroke over B's screen";

  ASSERT_NO_FATAL_FAILURE(clickUntil("#share-stop", "document.documentElement.dataset.meetingSharing === 'none'"));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'none'")) << lastReply_;
  for (int i = 0; i < 200 && (windowHandle("share") || windowHandle("highlight")); ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(windowHandle("share"), 0u) << "the sharing window stays after the sharing";

  // A presents its monitor while B is away; B comes back in a window, on a
  // display of its own, and joins the running broadcast: B's window shows
  // A's screen.
  endSecond(SIGTERM);
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '1'")) << lastReply_;
  clickOn("#tool-share");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSi2s === 'start:main' &&"
                          "document.querySelector('.share-option[data-type=\"monitor\"]') !== null")) << lastReply_;
  // The selection may keep the monitor chosen last time.
  const std::string monitor = "document.querySelector('.share-option[data-type=\"monitor\"]')";
  std::optional<uie::Value> chosen = eval("return " + monitor + ".getAttribute('aria-pressed') === 'true';");
  ASSERT_TRUE(chosen) << lastReply_;
  if (!chosen->boolValue()) clickOn(".share-option[data-type=\"monitor\"]");
  ASSERT_TRUE(waitForTrue(monitor + ".getAttribute('aria-pressed') === 'true' &&"
                          "document.getElementById('si2s-continue')?.disabled === false")) << lastReply_;
  clickOn("#si2s-continue");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'presenting-screen' &&"
                          "document.documentElement.dataset.meetingWhiteboardTool === 'none'")) << lastReply_ << log();
  {
    capture_test::TestDesktop bDesktop({"1280x1024x24"});
    ASSERT_TRUE(bDesktop.ready()) << "B's display does not start";
    Display* bX = bDesktop.x();
    secondWindowed_ = true;
    ASSERT_NO_FATAL_FAILURE(startSecond(meeting, {"DISPLAY=" + bDesktop.display()}));
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '2'")) << lastReply_;
    unsigned long bWindow = 0;
    for (int i = 0; i < 600 && !bWindow; ++i, std::this_thread::sleep_for(100ms)) bWindow = secondWindow();
    ASSERT_NE(bWindow, 0u) << secondLog();
    ASSERT_TRUE(xdotoolOn(bDesktop.display(), {"windowsize", std::to_string(bWindow), "1200", "900"}));
    const std::string view = "document.querySelector('.screen-view[data-src=\"300\"]')";
    ASSERT_TRUE(secondTrue("document.documentElement.dataset.meetingSharing === 'watching-screen' && " + view +
                           " !== null && innerWidth === 1200"))
        << (evalSecond("return [document.documentElement.dataset.meetingSharing, innerWidth, innerHeight,"
                       "        String(" + view + ")].join(' ');"), lastReply_);

    // Where A's screen lies in B's view: fitted whole, centred. B's page
    // may still be settling its layout on a busy machine, so the view's
    // place is read again with each look at B's screen.
    int vx = 0, vy = 0, vw = 0, vh = 0, ox = 0, oy = 0;
    double scale = 0;
    const auto measure = [&] {
      std::optional<uie::Value> r = evalSecond("const r = " + view + ".getBoundingClientRect();"
                                               "return [Math.round(r.left), Math.round(r.top), Math.round(r.width),"
                                               "        Math.round(r.height)];");
      if (!r) return false;
      ::Window bChild = 0;
      XTranslateCoordinates(bX, bWindow, bDesktop.root(), r->at(0).intReading().value_or(0),
                            r->at(1).intReading().value_or(0), &vx, &vy, &bChild);
      vw = r->at(2).intReading().value_or(0), vh = r->at(3).intReading().value_or(0);
      scale = std::min(double(vw) / screenWidth, double(vh) / screenHeight);
      ox = vx + (vw - int(screenWidth * scale)) / 2, oy = vy + (vh - int(screenHeight * scale)) / 2;
      return scale > 0.2;
    };
    ASSERT_TRUE(measure()) << lastReply_ << " " << vw << "x" << vh;
    const auto onB = [&](int x, int y) { return std::pair{ox + int(x * scale), oy + int(y * scale)}; };

    // B's window shows the shared window where A's screen has it: both
    // halves in their colours.
    repaint();
    const auto near = [](uint32_t c, uint32_t want) {
      for (int shift : {0, 8, 16})
        if (std::abs(int((c >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > kCodedTolerance) return false;
      return true;
    };
    std::shared_ptr<uie::Image> bScreen;
    bool shows = false;
    int lx = 0, ly = 0, rx = 0, ry = 0;
    for (int i = 0; i < 400 && !shows; ++i) {
      if (i) std::this_thread::sleep_for(50ms);
      if (!measure()) continue;
      std::tie(lx, ly) = onB(px + kWidth / 4, py + kHeight / 3);
      std::tie(rx, ry) = onB(px + kWidth * 3 / 4, py + kHeight / 3);
      bScreen = screenOf(bX);
      shows = bScreen && near(at(*bScreen, lx, ly), left_) && near(at(*bScreen, rx, ry), right_);
    }
    ASSERT_TRUE(bScreen);
    keep(*bScreen, "meeting-share-watched-window.png");
    EXPECT_TRUE(shows) << "B's window does not show A's screen: (" << lx << "," << ly << ") is " << std::hex
                       << at(*bScreen, lx, ly) << ", (" << rx << "," << ry << ") is " << at(*bScreen, rx, ry);

    // A's pointer moved over its shared screen (real pointer moves on A's
    // display): B's page draws it over A's screen where A's screen has it,
    // and it follows A's next move by as much as B's view scales it.
    const std::string cursor = "document.getElementById('remote-cursor')";
    struct Drawn {
      int x = -1, y = -1;      // the position B's page was given, in A's screen's points
      int left = 0, top = 0;   // where B's page draws the pointer's picture
      int right = 0;
      bool shown = false;      // its picture loaded, over the watched screen
    };
    const auto drawnAtB = [&] {
      Drawn d;
      std::optional<uie::Value> r = evalSecond(
          "const c = " + cursor + ", v = " + view + "; if (!c || !v) return null;"
          "const r = c.getBoundingClientRect(), s = v.getBoundingClientRect();"
          "return [Number(c.dataset.x), Number(c.dataset.y), Math.round(r.left), Math.round(r.top), Math.round(r.right),"
          "        c.complete && c.naturalWidth > 0 && r.width > 0 && r.left >= s.left - 32 && r.right <= s.right + 32 &&"
          "        r.top >= s.top - 32 && r.bottom <= s.bottom + 32];");
      if (!r || r->isNull()) return d;
      d.x = r->at(0).intReading().value_or(-1), d.y = r->at(1).intReading().value_or(-1);
      d.left = r->at(2).intReading().value_or(0), d.top = r->at(3).intReading().value_or(0);
      d.right = r->at(4).intReading().value_or(0);
      d.shown = r->at(5).boolValue();
      return d;
    };
    const auto pointerSeenAtB = [&](int x, int y) {
      Drawn d;
      for (int attempt = 0; attempt < 3 && !(d.shown && d.x == x && d.y == y); ++attempt) {
        EXPECT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
        for (int i = 0; i < 100 && !(d.shown && d.x == x && d.y == y); ++i) {
          d = drawnAtB();
          if (!(d.shown && d.x == x && d.y == y)) std::this_thread::sleep_for(50ms);
        }
      }
      return d;
    };
    const Drawn first = pointerSeenAtB(px + kWidth / 4, py + kHeight / 3);
    EXPECT_TRUE(first.shown && first.x == px + kWidth / 4 && first.y == py + kHeight / 3)
        << "B's page does not draw A's pointer at (" << px + kWidth / 4 << "," << py + kHeight / 3 << "): at ("
        << first.x << "," << first.y << "), shown " << first.shown << "\nA:" << log() << "\nB:" << secondLog();
    // The picture is cut out of A's screen only where the pointer is drawn:
    // beside the arrow, in the pointer picture's clear top right corner,
    // A's shared window shows.
    {
      int cx = 0, cy = 0;
      ::Window c = 0;
      XTranslateCoordinates(bX, bWindow, bDesktop.root(), first.right - 2, first.top + 2, &cx, &cy, &c);
      uint32_t beside = 0;
      for (int i = 0; i < 100 && !near(beside, left_); ++i) {
        if (i) std::this_thread::sleep_for(50ms);
        if (auto picture = screenOf(bX)) beside = at(*picture, cx, cy);
      }
      EXPECT_TRUE(near(beside, left_)) << "beside the pointer B shows " << std::hex << beside << ", not A's screen";
    }
    if (auto picture = screenOf(bX)) keep(*picture, "meeting-share-watched-pointer.png");
    const Drawn second = pointerSeenAtB(px + kWidth * 3 / 4, py + kHeight * 2 / 3);
    EXPECT_TRUE(second.shown && second.x == px + kWidth * 3 / 4 && second.y == py + kHeight * 2 / 3)
        << "B's page does not follow A's pointer: at (" << second.x << "," << second.y << ")";
    // The picture moved by A's move as B's view scales A's screen.
    EXPECT_NEAR(second.left - first.left, (kWidth / 2) * scale, 2.0) << "scale " << scale;
    EXPECT_NEAR(second.top - first.top, (kHeight * 2 / 3 - kHeight / 3) * scale, 2.0) << "scale " << scale;

    // A pauses: B's view of A's screen is marked paused, and the mark goes
    // when A resumes. The watcher, which captures nothing, logs that it has
    // no capture to suspend or resume, and nothing else at a fault level.
    const std::string pausedMark = "document.querySelector('#screen-slot #screen-paused')";
    const size_t bLines = secondLog().size();
    clickOn("#share-pause");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharingPaused === 'true'")) << lastReply_;
    EXPECT_TRUE(secondTrue(pausedMark + "?.textContent === 'Paused'"))
        << (evalSecond("return document.getElementById('screen-slot')?.outerHTML ?? 'no screen slot';"), lastReply_);
    const auto secondSnapshot = [&](const std::string& name, int width, int height) {
      ASSERT_TRUE(xdotoolOn(bDesktop.display(), {"windowsize", std::to_string(bWindow), std::to_string(width),
                                                 std::to_string(height)}));
      ASSERT_TRUE(secondTrue("innerWidth === " + std::to_string(width) + " && innerHeight === " +
                             std::to_string(height) + " && " + pausedMark + " !== null")) << lastReply_;
      ASSERT_TRUE(evalSecond("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                             "return 0;")) << lastReply_;
      EXPECT_EQ(uie::gtk::controlRequest(secondSocket_, R"({"cmd":"snapshot","window":"main","path":)" +
                                                            uie::bridge::jsonQuote(keptSnapshot(name + ".png")) + "}"),
                R"({"ok":true,"result":null})");
      // The mark lies whole on the watched screen's slot.
      std::optional<uie::Value> inside = evalSecond(
          "const m = " + pausedMark + ".getBoundingClientRect(),"
          "      v = document.getElementById('screen-slot').getBoundingClientRect();"
          "return m.width > 0 && m.left >= v.left && m.right <= v.right && m.top >= v.top && m.bottom <= v.bottom &&"
          "       m.right <= innerWidth && m.bottom <= innerHeight;");
      EXPECT_TRUE(inside && inside->boolValue()) << name << ": the paused mark is clipped";
    };
    ASSERT_NO_FATAL_FAILURE(secondSnapshot("meeting-share-watched-paused-800x600", 800, 600));
    ASSERT_NO_FATAL_FAILURE(secondSnapshot("meeting-share-watched-paused-1280x800", 1280, 800));
    ASSERT_TRUE(xdotoolOn(bDesktop.display(), {"windowsize", std::to_string(bWindow), "1200", "900"}));
    ASSERT_TRUE(secondTrue("innerWidth === 1200 && innerHeight === 900")) << lastReply_;
    clickOn("#share-pause");
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharingPaused === 'false'")) << lastReply_;
    EXPECT_TRUE(secondTrue(view + " !== null && " + pausedMark + " === null"))
        << "the paused mark stays after A resumes";
    static const qrv_test::ExpectedFaults kWatcherPauseFaults = {
        {"PNC", "SSE:: can't suspend capture for stream %i"},
        {"PNC", "SSE:: can't resume capture for stream %i"},
    };
    EXPECT_EQ(faultLines(secondLog().substr(bLines), {&qrv_test::kScreenSharingFaults, &kWatcherPauseFaults}), "");
    // B's layout is settled again before its clicks on A's screen.
    for (int i = 0; i < 100 && !measure(); ++i) std::this_thread::sleep_for(50ms);

    // A lets B control its computer from the participants panel and says
    // yes: A's panel offers to stop B's control, and B's click on A's screen
    // in its window reaches the shared window on A's display.
    clickOn("#tool-participants");
    const std::string allow = "#meeting-panel [data-action=\"attendee-allow-control\"]";
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingPanel === 'open' &&"
                            "document.querySelector('" + allow + "') !== null"))
        << (eval("return [...document.querySelectorAll('#meeting-panel .row-action')].map((b) => b.dataset.action)"
                 ".join(' ');"), lastReply_);
    clickOn(allow);
    ASSERT_TRUE(waitForTrue("document.querySelector('#modal-layer:not([hidden]) button[data-answer=\"yes\"]') !== null"))
        << lastReply_;
    clickOn("#modal-layer button[data-answer=\"yes\"]");
    const std::string panel = "[...document.querySelectorAll('#meeting-panel .attendee-row')].map((r) => "
                              "r.textContent + ':' + [...r.querySelectorAll('.row-action')].map((b) => "
                              "b.dataset.action).join(',')).join(' | ')";
    ASSERT_TRUE(waitForTrue("document.querySelector('#meeting-panel [data-action=\"attendee-stop-control\"]') "
                            "!== null"))
        << (eval("return " + panel + ";"), lastReply_) << log();
    // B's row says it has control; at the smallest size neither the bar nor
    // the drawing tools stand over the open panel.
    const std::string directorRow = "[...document.querySelectorAll('#meeting-panel .attendee-row')].find((r) => "
                                    "r.querySelector('[data-action=\"attendee-stop-control\"]'))";
    EXPECT_TRUE(waitForTrue(directorRow + "?.querySelector('.row-role')?.textContent === 'Has control'"))
        << (eval("return " + panel + ";"), lastReply_);
    // Presenting can be handed on from the panel: A stops its own, or makes
    // B the presenter.
    EXPECT_TRUE(waitForTrue("[...document.querySelectorAll('#meeting-panel [data-action=\"attendee-make-presenter\"]')]"
                            ".map((b) => b.getAttribute('aria-label')).sort().join('|') === "
                            "'Make Second Tester the presenter|Stop presenting'"))
        << (eval("return " + panel + ";"), lastReply_);
    const std::string overPanel =
        "const p = document.getElementById('meeting-panel').getBoundingClientRect();"
        "return [...document.querySelectorAll('#share-layer > *')].filter((e) => {"
        "  const r = e.getBoundingClientRect();"
        "  return r.width > 0 && r.left < p.right && r.right > p.left && r.top < p.bottom && r.bottom > p.top;"
        "}).map((e) => e.className).join(' ');";
    std::optional<uie::Value> covering = eval(overPanel);
    ASSERT_TRUE(covering) << lastReply_;
    EXPECT_EQ(covering->toUtf8(), "") << "stands over the participants panel at 800x600";
    check("meeting-share-panel-800x600");
    ASSERT_NO_FATAL_FAILURE(resizeAndCheck("meeting-share-panel"));
    // In control, B's own pointer is the pointer on A's screen: B's page
    // draws no other over it (where one is drawn the picture is cut, and
    // B's clicks there would reach B's page instead of A's screen).
    EXPECT_TRUE(secondTrue(cursor + " === null")) << "B in control still draws A's pointer";
    XSelectInput(x_, pattern_, ExposureMask | ButtonPressMask);
    XSync(x_, False);
    const auto [cx, cy] = onB(px + kWidth / 2, py + kHeight / 2);
    bool reached = false;
    for (int attempt = 0; attempt < 20 && !reached; ++attempt) {
      ASSERT_TRUE(xdotoolOn(bDesktop.display(), {"mousemove", std::to_string(cx), std::to_string(cy)}));
      ASSERT_TRUE(xdotoolOn(bDesktop.display(), {"click", "1"}));
      for (int i = 0; i < 20 && !reached; ++i) {
        XEvent e;
        reached = XCheckWindowEvent(x_, pattern_, ButtonPressMask, &e);
        if (!reached) std::this_thread::sleep_for(50ms);
      }
    }
    XSelectInput(x_, pattern_, ExposureMask);
    EXPECT_TRUE(reached) << "B's click on A's screen does not reach A's window" << secondLog();

    // A key B types over A's screen reaches the window the click focused.
    XSelectInput(x_, pattern_, ExposureMask | KeyPressMask);
    XSync(x_, False);
    bool typed = false;
    for (int attempt = 0; attempt < 10 && !typed; ++attempt) {
      ASSERT_TRUE(xdotoolOn(bDesktop.display(), {"key", "a"}));
      for (int i = 0; i < 20 && !typed; ++i) {
        XEvent e;
        while (!typed && XCheckWindowEvent(x_, pattern_, KeyPressMask, &e)) typed = XLookupKeysym(&e.xkey, 0) == XK_a;
        if (!typed) std::this_thread::sleep_for(50ms);
      }
    }
    XSelectInput(x_, pattern_, ExposureMask);
    {
      ::Window focus = 0;
      int revert = 0;
      XGetInputFocus(x_, &focus, &revert);
      EXPECT_TRUE(typed) << "B's key does not reach A's window (A's focus 0x" << std::hex << focus << ", the window 0x"
                         << pattern_ << ")" << secondLog();
    }

    // B's wheel turned down over A's screen turns it down there.
    XSelectInput(x_, pattern_, ExposureMask | ButtonPressMask);
    XSync(x_, False);
    unsigned wheel = 0;
    for (int attempt = 0; attempt < 10 && !wheel; ++attempt) {
      ASSERT_TRUE(xdotoolOn(bDesktop.display(), {"click", "5"}));
      for (int i = 0; i < 20 && !wheel; ++i) {
        XEvent e;
        while (XCheckWindowEvent(x_, pattern_, ButtonPressMask, &e))
          if (e.xbutton.button >= 4) wheel = e.xbutton.button;
        if (!wheel) std::this_thread::sleep_for(50ms);
      }
    }
    XSelectInput(x_, pattern_, ExposureMask);
    EXPECT_EQ(wheel, 5u) << "B's wheel does not turn A's window down" << secondLog();

    // A's own pointer takes control back: A tells B, and A's panel takes
    // clicks again while A uses it, so that A ends B's control there.
    const std::string stop = "#meeting-panel [data-action=\"attendee-stop-control\"]";
    // A moves its pointer to the element: false when control does not come
    // back to A.
    const auto takeBackOver = [&](const std::string& selector) {
      const std::optional<Rect> at = rectOf(selector);
      if (!at) return false;
      int sx = 0, sy = 0;
      XTranslateCoordinates(x_, window, DefaultRootWindow(x_), (*at)[0] + (*at)[2] / 2, (*at)[1] + (*at)[3] / 2,
                            &sx, &sy, &child);
      const size_t takes = count(log(), "presenterTakeControl sent");
      bool tookBack = false;
      for (int attempt = 0; attempt < 20 && !tookBack; ++attempt) {
        // Two moves within the double-click time are use (one alone may be
        // a device settling).
        for (int dx : {-6, 0}) XTestFakeMotionEvent(x_, -1, sx + dx, sy, CurrentTime);
        XFlush(x_);
        for (int i = 0; i < 10 && !tookBack; ++i) {
          tookBack = count(log(), "presenterTakeControl sent") > takes;
          if (!tookBack) std::this_thread::sleep_for(50ms);
        }
      }
      return tookBack;
    };
    const size_t tookOnB = count(secondLog(), "onPresenterTookControl received");
    const size_t releasedOnB = count(secondLog(), "onPresenterReleasedControl received");
    const bool tookBack = takeBackOver(stop);
    ASSERT_TRUE(tookBack) << "A's own pointer does not take control back" << log();
    // B hears that A took control and, once A's pointer has rested for two
    // seconds (A checks every half second), that A let it go again; A's
    // pointer then takes it back once more to end B's control.
    const size_t releasesOnA = count(log(), "presenterReleaseControl sent");
    ASSERT_TRUE(waitForSecondLog("onPresenterTookControl received", tookOnB + 1)) << secondLog();
    ASSERT_TRUE(waitForSecondLog("onPresenterReleasedControl received", releasedOnB + 1)) << log() << secondLog();
    // How long A's pointer rested, by A's own clock: from the last take
    // before its release to the release (at least the two seconds; at most
    // one more check and what a loaded machine adds), whatever the log's
    // polling and the messages' delivery took here. A writes its line
    // after sending, so B may have heard of the release first.
    {
      for (int i = 0; i < 200 && count(log(), "presenterReleaseControl sent") <= releasesOnA; ++i)
        std::this_thread::sleep_for(50ms);
      const std::string a = log();
      size_t release = a.find("presenterReleaseControl sent");
      for (size_t i = 0; i < releasesOnA && release != std::string::npos; ++i)
        release = a.find("presenterReleaseControl sent", release + 1);
      ASSERT_NE(release, std::string::npos) << "A logged no release" << a;
      const size_t take = a.rfind("presenterTakeControl sent", release);
      ASSERT_NE(take, std::string::npos) << a;
      const std::optional<long long> tookAt = logLineTime(a, take), releasedAt = logLineTime(a, release);
      ASSERT_TRUE(tookAt && releasedAt) << a;
      EXPECT_GE(*releasedAt - *tookAt, 1900) << "A released control too soon" << a;
      EXPECT_LE(*releasedAt - *tookAt, 6000) << "A released control too late" << a;
    }
    ASSERT_TRUE(takeBackOver(stop)) << "A's own pointer does not take control back again" << log();
    clickOn(stop);
    ASSERT_TRUE(waitForTrue("document.querySelector('" + stop + "') === null && ![...document.querySelectorAll("
                            "'#meeting-panel .row-role')].some((r) => r.textContent === 'Has control')"))
        << (eval("return " + panel + ";"), lastReply_) << log();
    // Control ended: B draws A's pointer again.
    EXPECT_TRUE(secondTrue(cursor + " !== null")) << "B does not draw A's pointer once its control ended";

    // B asks for control and A agrees: B has control again. The panel
    // offers the request only to those who may present (the host, or all
    // while the participants' group allows it), which B, a guest watching,
    // may not here: B asks through its meeting object, as the row does.
    const auto clickOnB = [&](const std::string& selector) {
      std::optional<uie::Value> at = evalSecond("const e = document.querySelector('" + selector + "');"
                                                "if (!e) return null; const r = e.getBoundingClientRect();"
                                                "return [Math.round(r.left + r.width / 2), Math.round(r.top + "
                                                "r.height / 2)];");
      if (!at || at->isNull()) return false;
      int x = 0, y = 0;
      ::Window c = 0;
      XTranslateCoordinates(bX, bWindow, bDesktop.root(), at->at(0).intReading().value_or(0),
                            at->at(1).intReading().value_or(0), &x, &y, &c);
      return xdotoolOn(bDesktop.display(), {"mousemove", std::to_string(x), std::to_string(y)}) &&
             xdotoolOn(bDesktop.display(), {"click", "1"});
    };
    ASSERT_TRUE(evalSecond("const meeting = await qrvPage.backend.getMeeting();"
                           "const list = await meeting.attendeeList;"
                           "await (await list.getConferenceAttendee(" + std::to_string(a->sid) +
                           ")).requestControl(); return 0;"))
        << lastReply_;
    const std::string yes = "#modal-layer:not([hidden]) button[data-answer=\"yes\"]";
    ASSERT_TRUE(secondTrue("document.querySelector('" + yes + "') !== null")) << lastReply_;
    ASSERT_TRUE(clickOnB(yes));
    ASSERT_TRUE(waitForTrue("document.querySelector('" + yes + "') !== null")) << lastReply_ << log();
    std::optional<uie::Value> question = eval("return document.querySelector('#modal-layer')?.textContent ?? '';");
    ASSERT_TRUE(question) << lastReply_;
    EXPECT_NE(question->toUtf8().find("requests to get remote control"), std::string::npos) << question->toUtf8();
    clickOn("#modal-layer button[data-answer=\"yes\"]");
    EXPECT_TRUE(waitForTrue(directorRow + "?.querySelector('.row-role')?.textContent === 'Has control'"))
        << (eval("return " + panel + ";"), lastReply_) << log();

    // A hands presenting on from the panel and B takes it: B shares its own
    // monitor and A watches it. B, ended by a termination signal while it
    // presents, leaves without a question no one could answer and exits.
    const std::string makeB =
        "#meeting-panel [data-action=\"attendee-make-presenter\"][aria-label=\"Make Second Tester the presenter\"]";
    ASSERT_TRUE(takeBackOver(makeB)) << "A's own pointer does not take control back" << log();
    clickOn(makeB);
    ASSERT_TRUE(waitForTrue("document.querySelector('" + yes + "') !== null")) << lastReply_;
    clickOn("#modal-layer button[data-answer=\"yes\"]");
    const std::string bMonitor = ".share-option[data-type=\"monitor\"]";
    ASSERT_TRUE(secondTrue("document.documentElement.dataset.meetingSi2s === 'transfer:main' && "
                           "document.querySelector('" + bMonitor + "') !== null"))
        << (evalSecond("return document.documentElement.dataset.meetingSi2s;"), lastReply_) << secondLog();
    std::optional<uie::Value> bChosen = evalSecond("return document.querySelector('" + bMonitor +
                                                   "').getAttribute('aria-pressed') === 'true';");
    ASSERT_TRUE(bChosen) << lastReply_;
    if (!bChosen->boolValue()) {
      ASSERT_TRUE(clickOnB(bMonitor));
    }
    ASSERT_TRUE(secondTrue("document.querySelector('" + bMonitor + "').getAttribute('aria-pressed') === 'true' && "
                           "document.getElementById('si2s-continue')?.disabled === false")) << lastReply_;
    ASSERT_TRUE(clickOnB("#si2s-continue"));
    ASSERT_TRUE(secondTrue("document.documentElement.dataset.meetingSharing === 'presenting-screen'"))
        << lastReply_ << secondLog();
    EXPECT_TRUE(waitForTrue("document.documentElement.dataset.meetingSharing === 'watching-screen'")) << lastReply_;
    const std::string bLog = secondLog();
    EXPECT_EQ(endSecond(SIGTERM), 0) << "B presenting does not end on SIGTERM\n"
                                     << bLog.substr(bLog.size() > 3000 ? bLog.size() - 3000 : 0);
    ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingAttendees === '1' && "
                            "document.documentElement.dataset.meetingSharing === 'none'")) << lastReply_;
  }
  EXPECT_EQ(pageScriptFailure(log()), "");
}

}  // namespace screen_sharing_window_test
