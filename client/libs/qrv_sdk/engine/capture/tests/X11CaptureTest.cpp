// The X11 platform of the desktop capture on a private Xvfb with openbox and
// windows of the test's own program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "X11TestDesktop.h"
// The X11 headers' macros must not meet the capture's names.
#undef None
#undef Bool
#undef Status
#undef CursorShape
#include "capture/DesktopCaptureThread.h"
#include "capture/DupGNCapture.h"
#include "capture/MAGGNCapture.h"
#include "capture/GDIGNCapture.h"
#include "capture/MonitorsListX11.h"
#include "capture/SharedItemsListX11.h"
#include "capture/X11CapturePlatform.h"

using namespace capture_test;

namespace {

std::string helperPath() {
  char resolved[PATH_MAX];
  return realpath(QRV_CAPTURE_TEST_WINDOWS, resolved) ? resolved : QRV_CAPTURE_TEST_WINDOWS;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// An engine on the test display.
struct X11Engine {
  explicit X11Engine(const std::string& display)
      : platform(std::make_shared<X11CapturePlatform>(display)), engine(new GDesktopCaptureHolder(platform)) {}
  struct GDesktopCaptureHolder {
    explicit GDesktopCaptureHolder(std::shared_ptr<CapturePlatform> p) : e(new GNDesktopCapture(std::move(p))) {}
    ~GDesktopCaptureHolder() { e->release(); }
    GNDesktopCapture* e;
  };
  GNDesktopCapture& operator*() { return *engine->e; }
  GNDesktopCapture* operator->() { return engine->e; }
  SharedItemsListX11& items() { return static_cast<SharedItemsListX11&>(engine->e->items()); }
  // The listed titles, for failure messages.
  std::string titles() {
    std::string out;
    for (SharedItem* w : items().windows) out += "[" + w->title + "]";
    return out;
  }
  SharedItem* window(const std::string& title) {
    for (SharedItem* w : items().windows)
      if (w->title == title) return w;
    return nullptr;
  }
  std::shared_ptr<X11CapturePlatform> platform;
  std::unique_ptr<GDesktopCaptureHolder> engine;
};

class X11Capture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop.ready()) << "Xvfb or openbox did not start"; }
  // Red at (100, 100) and blue over a part of it, in front.
  std::pair<TestDesktop::Program&, TestDesktop::Program&> openRedUnderBlue() {
    auto& red = desktop.open({"title=Red;colour=ff0000;x=100;y=100;w=600;h=400"});
    auto& blue = desktop.open({"title=Blue;colour=0000ff;x=400;y=300;w=600;h=400"});
    desktop.activate(blue.windows[0]);
    return {red, blue};
  }
  // Whether the engine comes to list windows of all the titles.
  static bool lists(X11Engine& engine, std::initializer_list<const char*> titles) {
    return waitUntil([&] {
      engine->refresh();
      return std::all_of(titles.begin(), titles.end(), [&](const char* t) { return engine.window(t) != nullptr; });
    });
  }
  TestDesktop desktop;
};

TEST_F(X11Capture, WindowsAreListedUnderTheirProcessesAndApplications) {
  auto& alpha = desktop.open({"title=Alpha Main;x=50;y=50;w=300;h=200",
                              "title=Alpha Dialog;type=dialog;transient=0;x=120;y=120;w=150;h=100"});
  auto& beta = desktop.open({"nopid", "title=Beta Tool;type=utility;x=500;y=50;w=200;h=150"});
  auto& dock = desktop.open({"title=Panel;type=dock;x=0;y=1040;w=1920;h=40"});
  X11Engine engine(desktop.display());
  ASSERT_TRUE(waitUntil([&] {
    engine->refresh();
    return engine.window("Alpha Main") && engine.window("Beta Tool");
  }, std::chrono::seconds(20))) << engine.titles();
  const std::string path = helperPath();
  SharedItem* main = engine.window("Alpha Main");
  EXPECT_EQ(main->processId, static_cast<uint32_t>(alpha.pid));
  EXPECT_EQ(main->name, path);
  EXPECT_EQ(main->window, alpha.windows[0]);
  ASSERT_NE(main->parent, nullptr);
  EXPECT_EQ(main->parent->title, baseName(path));
  EXPECT_EQ(main->parent->parent->name, path) << "application by image path";
  EXPECT_EQ(engine.window("Alpha Dialog"), nullptr) << "a dialog beside its main window is not listed";
  SharedItem* tool = engine.window("Beta Tool");
  EXPECT_EQ(tool->processId, static_cast<uint32_t>(beta.pid)) << "pid from the server's client record";
  EXPECT_EQ(engine.window("Panel"), nullptr);
  EXPECT_EQ(engine.items().systemWindows.count(dock.windows[0]), 1u);
  // Both processes are under one application: the same program.
  EXPECT_EQ(main->parent->parent, tool->parent->parent);
  EXPECT_EQ(engine.items().applications.size(), 1u);

  // Ids and states survive a refresh.
  SILConfig& config = engine->mainConfig();
  const uint32_t mainId = main->id, toolId = tool->id;
  {
    std::lock_guard<std::mutex> guard(config.ownerLock());
    config.setState(mainId, false);
  }
  engine->refresh();
  ASSERT_NE(engine.window("Alpha Main"), nullptr);
  EXPECT_EQ(engine.window("Alpha Main")->id, mainId);
  EXPECT_EQ(engine.window("Beta Tool")->id, toolId);
  std::lock_guard<std::mutex> guard(config.ownerLock());
  EXPECT_EQ(config.getItemState(mainId), kStateNotShared);
  EXPECT_EQ(config.getItemState(toolId), kStateShared);
}

TEST_F(X11Capture, DockFollowsDesktopSharedAndPointsAndForegroundFollowTheWindows) {
  auto& alpha = desktop.open({"title=Alpha Main;x=100;y=100;w=400;h=300"});
  auto& dock = desktop.open({"title=Panel;type=dock;x=0;y=1040;w=1920;h=40"});
  X11Engine engine(desktop.display());
  ASSERT_TRUE(waitUntil([&] {
    engine->refresh();
    return engine.window("Alpha Main") != nullptr;
  }));
  SILConfig& config = engine->mainConfig();
  const uint32_t mainId = engine.window("Alpha Main")->id;
  int x, y, w, h;
  ASSERT_TRUE(desktop.rect(alpha.windows[0], x, y, w, h));
  desktop.activate(alpha.windows[0]);
  ASSERT_TRUE(waitUntil([&] { return desktop.activeWindow() == alpha.windows[0]; }));
  struct Case {
    bool desktopShared;
    bool windowShared;
  };
  for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    {
      std::lock_guard<std::mutex> guard(config.ownerLock());
      config.setDesktopShared(c.desktopShared);
      config.setState(mainId, c.windowShared);
      EXPECT_EQ(engine.items().isWindowShared(dock.windows[0], config), c.desktopShared);
    }
    EXPECT_EQ(engine->isPointShared(x + w / 2, y + h / 2), c.windowShared);
    EXPECT_EQ(engine->isPointShared(1500, 500), c.desktopShared) << "the bare desktop";
    EXPECT_EQ(engine->isPointShared(10, 1050), c.desktopShared) << "on the dock";
    EXPECT_EQ(engine->isForegroundWindowShared(), c.windowShared);
  }
}

// Pixels of the root as a plain grab sees them.
std::vector<uint32_t> plainGrab(Display* d, Window root, int x, int y, int w, int h) {
  XImage* image = XGetImage(d, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  // Whole screens are grabbed often: rows of 32-bit pixels in this machine's
  // byte order are copied straight from the image, any other layout is read
  // pixel by pixel.
  const bool direct = image->bits_per_pixel == 32 &&
                      image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
  for (int row = 0; row < h; ++row) {
    uint32_t* to = out.data() + static_cast<size_t>(row) * w;
    if (direct) {
      std::memcpy(to, image->data + static_cast<size_t>(row) * image->bytes_per_line, static_cast<size_t>(w) * 4);
      for (uint32_t* p = to; p != to + w; ++p) *p &= 0xFFFFFFu;
    } else {
      for (int col = 0; col < w; ++col) to[col] = static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFFu;
    }
  }
  XDestroyImage(image);
  return out;
}

uint32_t pixelAt(const CaptureFrame& f, int x, int y) {
  uint32_t p;
  std::memcpy(&p, f.data + static_cast<size_t>(y) * f.stride + x * 4, 4);
  return p;
}

// Each method on the same desktop: the shared window is opaque and outside
// its box everything is blank; where a window that is not shared lies over
// it, the methods that grab the screen paint it over, while the one that
// composes the screen leaves the hidden window out and the shared window's
// own pixels show. With the desktop shared every pixel is the server's.
TEST_F(X11Capture, OneSharedWindowIsOpaqueTheOtherCoveredAndTheRestBlank) {
  auto& red = desktop.open({"title=Red;colour=ff0000;x=100;y=100;w=600;h=400"});
  auto& blue = desktop.open({"title=Blue;colour=0000ff;x=400;y=300;w=600;h=400"});
  // One of the program's own windows over the shared one (the sharing
  // window's place): it is neither shared nor a cover.
  auto& ours = desktop.open({"title=Ours;colour=ffff00;x=150;y=150;w=100;h=80"});
  desktop.activate(blue.windows[0]);
  struct Row {
    const char* method;
    uint32_t overlap;  // where blue lies over red
    uint32_t own;      // where our own window lies over red
  };
  // The grabbing methods see what the screen shows; the composing one
  // leaves our window out and shows the shared window under it.
  const Row rows[] = {{"GDI", 0xFF00FF00u, 0xFFFFFF00u},
                      {"DUP", 0xFF00FF00u, 0xFFFFFF00u},
                      {"MAG", 0xFFFF0000u, 0xFFFF0000u}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    setenv("ZV_GNCAPTURE_METHOD", row.method, 1);
    X11Engine engine(desktop.display());
    unsetenv("ZV_GNCAPTURE_METHOD");
    engine->addIgnoredWindow(ours.windows[0]);
    ASSERT_TRUE(waitUntil([&] {
      engine->refresh();
      return engine.window("Red") && engine.window("Blue");
    }));
    // A plain green cover, so that the covered part is told from the window.
    const uint32_t green = 0xFF00FF00u, clear = 0;
    ASSERT_TRUE(setCapturePattern(reinterpret_cast<const uint8_t*>(&green), 1, 1, 4,
                                  reinterpret_cast<const uint8_t*>(&clear), 1, 1, 4));
    SILConfig& config = engine->mainConfig();
    {
      std::lock_guard<std::mutex> guard(config.ownerLock());
      config.setDesktopShared(false);
      config.setState(engine.window("Red")->id, true);
      config.setState(engine.window("Blue")->id, false);
    }
    int rx, ry, rw, rh, bx, by, bw, bh;
    ASSERT_TRUE(desktop.rect(red.windows[0], rx, ry, rw, rh));
    ASSERT_TRUE(desktop.rect(blue.windows[0], bx, by, bw, bh));
    ASSERT_LT(bx, rx + rw);
    ASSERT_LT(by, ry + rh);
    CaptureFrame* frame = engine->captureFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->width, 1920);
    ASSERT_EQ(frame->height, 1080);
    // Inside the red client, clear of the blue frame: red, opaque.
    EXPECT_EQ(pixelAt(*frame, rx + 10, ry + 10), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*frame, bx + 10, by + 10), row.overlap);
    int ox, oy, ow, oh;
    ASSERT_TRUE(desktop.rect(ours.windows[0], ox, oy, ow, oh));
    EXPECT_EQ(pixelAt(*frame, ox + ow / 2, oy + oh / 2), row.own);
    // Outside the red frame's box everything is zero.
    EXPECT_GE(frame->left, 0);
    EXPECT_LE(frame->right, rx + rw + 50);
    for (auto [x, y] : {std::pair{5, 5}, {1900, 1060}, {bx + bw - 5, by + bh - 5}, {rx + rw + 60, ry + 10}})
      EXPECT_EQ(pixelAt(*frame, x, y), 0u) << x << "," << y;
    setCoverImage(nullptr, 0, 0, 0, nullptr, 0, 0, 0);

    // The desktop shared: every pixel opaque and as the server has it.
    {
      std::lock_guard<std::mutex> guard(config.ownerLock());
      config.setDesktopShared(true);
      config.setState(engine.window("Blue")->id, true);
    }
    frame = engine->captureFrame();
    ASSERT_NE(frame, nullptr);
    const std::vector<uint32_t> plain = plainGrab(desktop.x(), desktop.root(), 0, 0, 1920, 1080);
    size_t different = 0, translucent = 0;
    for (int y = 0; y < 1080; ++y)
      for (int x = 0; x < 1920; ++x) {
        const uint32_t p = pixelAt(*frame, x, y);
        translucent += (p >> 24) != 255;
        // Our window with its frame round it.
        const bool own = x >= ox - 10 && x < ox + ow + 10 && y >= oy - 50 && y < oy + oh + 10;
        if (!own) different += (p & 0xFFFFFFu) != plain[static_cast<size_t>(y) * 1920 + x];
      }
    EXPECT_EQ(translucent, 0u);
    EXPECT_EQ(different, 0u);
    EXPECT_EQ(pixelAt(*frame, ox + ow / 2, oy + oh / 2), row.own) << "our window with the desktop shared";
    EXPECT_EQ(frame->frames, 2u);
  }
}

// Every way of grabbing gives the same frame: the desktop shared is the
// server's picture, opaque; with one window shared its visible part is the
// server's picture, opaque, what covers it is painted over and everything
// outside its box is zero, also where an earlier frame had pixels and after
// the window moved.
TEST_F(X11Capture, EveryGrabGivesTheSameMaskedPixels) {
  auto windows = openRedUnderBlue();
  auto& red = windows.first;
  auto& blue = windows.second;
  X11Engine engine(desktop.display());
  ASSERT_TRUE(lists(engine, {"Red", "Blue"}));
  const uint32_t green = 0xFF00FF00u, clear = 0;
  ASSERT_TRUE(setCapturePattern(reinterpret_cast<const uint8_t*>(&green), 1, 1, 4,
                                reinterpret_cast<const uint8_t*>(&clear), 1, 1, 4));
  SILConfig& config = engine->mainConfig();
  {
    std::lock_guard<std::mutex> guard(engine->lock());
    ASSERT_GE(engine->monitors().count, 1);
    config.monitor = engine->monitors().monitors[0];
  }
  ASSERT_EQ(config.monitor.right - config.monitor.left, 1920);
  const uint32_t redId = engine.window("Red")->id, blueId = engine.window("Blue")->id;
  auto share = [&](bool desktopShared) {
    std::lock_guard<std::mutex> guard(config.ownerLock());
    config.setDesktopShared(desktopShared);
    config.setState(redId, true);
    config.setState(blueId, desktopShared);
  };
  // Pixels that differ from what the frame must hold; covered ones counted.
  auto wrongPixels = [&](const CaptureFrame& f, bool desktopShared, size_t& covered) {
    const std::vector<uint32_t> plain = plainGrab(desktop.x(), desktop.root(), 0, 0, 1920, 1080);
    size_t wrong = 0;
    covered = 0;
    for (int y = 0; y < 1080; ++y) {
      const uint32_t* frameRow = reinterpret_cast<const uint32_t*>(f.data + static_cast<size_t>(y) * f.stride);
      const uint32_t* screenRow = plain.data() + static_cast<size_t>(y) * 1920;
      for (int x = 0; x < 1920; ++x) {
        const uint32_t p = frameRow[x], screen = screenRow[x] | 0xFF000000u;
        const bool inBox = x >= f.left && x < f.right && y >= f.top && y < f.bottom;
        if (desktopShared || !inBox) {
          wrong += p != (desktopShared ? screen : 0u);
        } else if (p != screen) {
          wrong += p != green;
          ++covered;
        }
      }
    }
    return wrong;
  };
  // The window manager repaints decorations a while after a focus change:
  // frames are compared with the screen once it stopped changing.
  auto settle = [&] {
    std::vector<uint32_t> last;
    ASSERT_TRUE(waitUntil([&] {
      std::vector<uint32_t> now = plainGrab(desktop.x(), desktop.root(), 0, 0, 1920, 1080);
      const bool same = now == last;
      last = std::move(now);
      return same;
    }));
  };
  using Grab = GDIGNCapture::Grab;
  int step = 0;
  for (Grab kind : {Grab::RenderPixmap, Grab::ShmImage, Grab::PlainImage}) {
    SCOPED_TRACE(static_cast<int>(kind));
    GDIGNCapture method(false, desktop.display());
    method.limitGrab(kind);
    size_t covered = 0;
    share(true);
    settle();
    CaptureFrame* frame = method.capture(engine->items(), config);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(method.grabKind(), kind);
    EXPECT_EQ(wrongPixels(*frame, true, covered), 0u);

    // Red moves each time, away from where it was; blue stays over it.
    const int x = 150 + 100 * step++;
    XMoveWindow(desktop.x(), red.windows[0], x, 120);
    XSync(desktop.x(), 0);
    int rx, ry, rw, rh;
    ASSERT_TRUE(waitUntil([&] {
      return desktop.rect(red.windows[0], rx, ry, rw, rh) && rx >= x && ry >= 120 &&
             plainGrab(desktop.x(), desktop.root(), rx + 5, ry + 5, 1, 1)[0] == 0xFF0000u;
    }));
    settle();
    share(false);
    for (int twice = 0; twice < 2; ++twice) {
      frame = method.capture(engine->items(), config);
      ASSERT_NE(frame, nullptr);
      EXPECT_LE(frame->left, rx);
      EXPECT_GT(frame->right, rx + rw - 1);
      EXPECT_LT(frame->right - frame->left, 700) << "the box is red's frame";
      EXPECT_EQ(wrongPixels(*frame, false, covered), 0u);
      EXPECT_GT(covered, 10000u) << "blue covers part of red";
      EXPECT_EQ(pixelAt(*frame, rx + 5, ry + 5), 0xFFFF0000u);
    }
  }

  // The walk follows windows that go and come between two frames.
  GDIGNCapture method(false, desktop.display());
  size_t covered = 0;
  ASSERT_NE(method.capture(engine->items(), config), nullptr);
  int bx, by, bw, bh;
  ASSERT_TRUE(desktop.rect(blue.windows[0], bx, by, bw, bh));
  desktop.stop(blue);
  ASSERT_TRUE(waitUntil([&] {
    return plainGrab(desktop.x(), desktop.root(), bx + bw - 5, by + bh - 5, 1, 1)[0] != 0x0000FFu;
  }));
  settle();
  CaptureFrame* frame = method.capture(engine->items(), config);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(wrongPixels(*frame, false, covered), 0u);
  EXPECT_EQ(covered, 0u) << "nothing lies over red";
  auto& cover = desktop.open({"title=Cover;colour=ffff00;x=300;y=200;w=300;h=200"});
  ASSERT_TRUE(waitUntil([&] { return desktop.viewable(cover.windows[0]); }));
  settle();
  frame = method.capture(engine->items(), config);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(wrongPixels(*frame, false, covered), 0u);
  EXPECT_GT(covered, 10000u) << "a new window of a process not shared covers red";
  // Raised, red is covered no more.
  int cx, cy, cw, ch, rx, ry, rw, rh;
  ASSERT_TRUE(desktop.rect(cover.windows[0], cx, cy, cw, ch));
  ASSERT_TRUE(desktop.rect(red.windows[0], rx, ry, rw, rh));
  const int ox = std::max(cx, rx) + 5, oy = std::max(cy, ry) + 5;
  ASSERT_EQ(plainGrab(desktop.x(), desktop.root(), ox, oy, 1, 1)[0], 0xFFFF00u);
  desktop.activate(red.windows[0]);
  ASSERT_TRUE(waitUntil([&] { return plainGrab(desktop.x(), desktop.root(), ox, oy, 1, 1)[0] == 0xFF0000u; }));
  settle();
  frame = method.capture(engine->items(), config);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(wrongPixels(*frame, false, covered), 0u);
  EXPECT_EQ(covered, 0u);
  // Captures stop for a while (the engine lets go of its methods when idle);
  // what changes meanwhile is seen by the next one.
  engine->releaseMethods();
  desktop.activate(cover.windows[0]);
  ASSERT_TRUE(waitUntil([&] { return plainGrab(desktop.x(), desktop.root(), ox, oy, 1, 1)[0] == 0xFFFF00u; }));
  settle();
  frame = method.capture(engine->items(), config);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(wrongPixels(*frame, false, covered), 0u);
  EXPECT_GT(covered, 10000u);
  setCoverImage(nullptr, 0, 0, 0, nullptr, 0, 0, 0);
}

// The composing method leaves out as many hidden windows as its filter
// takes: the list is shortened until it is taken, the length taken becomes
// the new limit, and the windows past it are painted over by the regions
// while the shared window shows through the others.
TEST_F(X11Capture, HiddenWindowsPastTheFilterLimitAreCoveredTheOthersLeftOut) {
  desktop.open({"title=Red;colour=ff0000;x=60;y=60;w=760;h=520"});
  std::vector<std::string> specs;
  for (int i = 0; i < 40; ++i)
    specs.push_back("title=H" + std::to_string(i) + ";colour=0000ff;x=" + std::to_string(90 + (i % 8) * 90) +
                    ";y=" + std::to_string(110 + (i / 8) * 95) + ";w=40;h=30");
  auto& hidden = desktop.open(specs);
  X11Engine engine(desktop.display());
  ASSERT_TRUE(waitUntil([&] {
    engine->refresh();
    if (!engine.window("Red")) return false;
    for (int i = 0; i < 40; ++i)
      if (!engine.window("H" + std::to_string(i))) return false;
    return true;
  })) << engine.titles();
  const uint32_t green = 0xFF00FF00u, clear = 0;
  ASSERT_TRUE(setCapturePattern(reinterpret_cast<const uint8_t*>(&green), 1, 1, 4,
                                reinterpret_cast<const uint8_t*>(&clear), 1, 1, 4));
  SILConfig& config = engine->mainConfig();
  std::lock_guard<std::mutex> guard(engine->lock());
  // The desktop shared, so that the 40 windows are all that is hidden.
  config.setDesktopShared(true);
  config.setState(engine.window("Red")->id, true);
  for (int i = 0; i < 40; ++i) config.setState(engine.window("H" + std::to_string(i))->id, false);
  ASSERT_TRUE(config.fixSelectedMonitor());

  MAGGNCapture method(false, desktop.display());
  std::vector<size_t> tried;
  method.window().filterAccepts = [&](size_t n) {
    tried.push_back(n);
    return n <= 24;
  };
  ASSERT_TRUE(method.start(config.monitor));
  CaptureFrame* frame = method.capture(engine.items(), config);
  ASSERT_NE(frame, nullptr);
  for (WindowHandle w : engine.items().notSharedWindows) {
    bool mine = false;
    for (Window h : hidden.windows) mine = mine || h == w;
    if (!mine) ADD_FAILURE() << "also not shared: " << std::hex << w;
  }
  ASSERT_EQ(tried.size(), 17u);
  EXPECT_EQ(tried.front(), 40u);
  EXPECT_EQ(tried.back(), 24u);
  EXPECT_EQ(method.window().filterLimit, 24);
  EXPECT_EQ(method.window().keptOut.size(), 24u);
  size_t leftOut = 0, covered = 0;
  for (Window w : hidden.windows) {
    int x, y, width, height;
    ASSERT_TRUE(desktop.rect(w, x, y, width, height));
    const uint32_t p = pixelAt(*frame, x + width / 2, y + height / 2);
    const bool kept = method.window().keptOut.count(w) != 0;
    EXPECT_EQ(p, kept ? 0xFFFF0000u : 0xFF00FF00u) << std::hex << w;
    (kept ? leftOut : covered) += 1;
  }
  EXPECT_EQ(leftOut, 24u);
  EXPECT_EQ(covered, 16u);

  // An unchanged list is not offered again; a changed one starts at the limit.
  tried.clear();
  ASSERT_NE(method.capture(engine.items(), config), nullptr);
  EXPECT_TRUE(tried.empty());
  config.setState(engine.window("H0")->id, true);
  ASSERT_NE(method.capture(engine.items(), config), nullptr);
  ASSERT_FALSE(tried.empty());
  EXPECT_EQ(tried.front(), 24u);
  setCoverImage(nullptr, 0, 0, 0, nullptr, 0, 0, 0);
}

// The duplicating method grabs the whole monitor once, then nothing while
// nothing changes and only a changed square when one does; its frames are
// the server's pixels each time.
TEST_F(X11Capture, DuplicationGrabsOnlyWhatChanged) {
  auto& red = desktop.open({"title=Red;colour=ff0000;x=100;y=100;w=600;h=400"});
  X11Engine engine(desktop.display());
  ASSERT_TRUE(waitUntil([&] {
    engine->refresh();
    return engine.window("Red") != nullptr;
  }));
  // No pointer sprite drawn into the screen while the test looks at it.
  XFixesHideCursor(desktop.x(), desktop.root());
  XSync(desktop.x(), False);
  SILConfig& config = engine->mainConfig();
  std::lock_guard<std::mutex> guard(engine->lock());
  config.setDesktopShared(true);
  ASSERT_TRUE(config.fixSelectedMonitor());
  const MonitorsList::Monitor& monitor = config.monitor;
  const int w = monitor.right - monitor.left, h = monitor.bottom - monitor.top;
  auto matchesServer = [&](const CaptureFrame& f) {
    const std::vector<uint32_t> plain = plainGrab(desktop.x(), desktop.root(), monitor.left, monitor.top, w, h);
    size_t different = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) different += (pixelAt(f, x, y) & 0xFFFFFFu) != plain[static_cast<size_t>(y) * w + x];
    return different;
  };
  auto area = [](const std::vector<CaptureRect>& rects) {
    int64_t sum = 0;
    for (const CaptureRect& r : rects) sum += int64_t(r.right - r.left) * (r.bottom - r.top);
    return sum;
  };

  DupGNCapture method(false, desktop.display());
  ASSERT_TRUE(method.start(monitor));
  CaptureFrame* frame = method.capture(engine.items(), config);
  ASSERT_NE(frame, nullptr);
  const std::vector<CaptureRect> whole{{monitor.left, monitor.top, monitor.right, monitor.bottom}};
  EXPECT_EQ(method.lastGrabbed(), whole);
  EXPECT_EQ(matchesServer(*frame), 0u) << "the first frame is a plain grab";
  const std::vector<uint8_t> first(frame->data, frame->data + static_cast<size_t>(frame->stride) * frame->height);

  frame = method.capture(engine.items(), config);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(method.lastGrabbed().empty()) << area(method.lastGrabbed());
  EXPECT_EQ(std::memcmp(frame->data, first.data(), first.size()), 0) << "the previous pixels";

  int rx, ry, rw, rh;
  ASSERT_TRUE(desktop.rect(red.windows[0], rx, ry, rw, rh));
  GC gc = XCreateGC(desktop.x(), red.windows[0], 0, nullptr);
  XSetForeground(desktop.x(), gc, 0xFFFF00);
  XFillRectangle(desktop.x(), red.windows[0], gc, 50, 50, 64, 64);
  XFreeGC(desktop.x(), gc);
  XSync(desktop.x(), False);
  frame = method.capture(engine.items(), config);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(area(method.lastGrabbed()), 64 * 64);
  for (const CaptureRect& r : method.lastGrabbed()) {
    EXPECT_GE(r.left, rx + 50);
    EXPECT_GE(r.top, ry + 50);
    EXPECT_LE(r.right, rx + 114);
    EXPECT_LE(r.bottom, ry + 114);
  }
  EXPECT_EQ(pixelAt(*frame, rx + 60 - monitor.left, ry + 60 - monitor.top), 0xFFFFFF00u);
  EXPECT_EQ(matchesServer(*frame), 0u);
  XFixesShowCursor(desktop.x(), desktop.root());
}

// The composing method composes the whole monitor once, then nothing while
// nothing changes, only a square drawn where a hidden window lies over the
// shared one, and the whole monitor again once a composed window moves;
// each frame is the one a fresh composition of the same screen gives, with
// the desktop shared (the clip draws nothing) and with one window shared (it
// blanks the rest).
TEST_F(X11Capture, CompositionRedoesOnlyWhatChanged) {
  auto& red = openRedUnderBlue().first;
  X11Engine engine(desktop.display());
  ASSERT_TRUE(lists(engine, {"Red", "Blue"}));
  SILConfig& config = engine->mainConfig();
  std::lock_guard<std::mutex> guard(engine->lock());
  config.setDesktopShared(true);
  config.setState(engine.window("Red")->id, true);
  config.setState(engine.window("Blue")->id, false);
  ASSERT_TRUE(config.fixSelectedMonitor());
  const MonitorsList::Monitor& monitor = config.monitor;
  auto bytes = [](const CaptureFrame& f) {
    return std::vector<uint8_t>(f.data, f.data + static_cast<size_t>(f.stride) * f.height);
  };
  auto composedAfresh = [&] {
    MAGGNCapture other(false, desktop.display());
    EXPECT_TRUE(other.start(monitor));
    CaptureFrame* f = other.capture(engine.items(), config);
    return f ? bytes(*f) : std::vector<uint8_t>();
  };
  auto area = [](const std::vector<CaptureRect>& rects) {
    int64_t sum = 0;
    for (const CaptureRect& r : rects) sum += int64_t(r.right - r.left) * (r.bottom - r.top);
    return sum;
  };
  // Bytes that differ (the frames are too large to print).
  auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  };
  int rx, ry, rw, rh;
  ASSERT_TRUE(desktop.rect(red.windows[0], rx, ry, rw, rh));
  GC gc = XCreateGC(desktop.x(), red.windows[0], 0, nullptr);
  // A 64x64 square at (x, y) of the red client, beneath the blue window.
  auto paint = [&](int x, int y, unsigned long colour) {
    XSetForeground(desktop.x(), gc, colour);
    XFillRectangle(desktop.x(), red.windows[0], gc, x, y, 64, 64);
    XSync(desktop.x(), False);
  };
  const std::vector<CaptureRect> whole{{monitor.left, monitor.top, monitor.right, monitor.bottom}};

  MAGGNCapture method(false, desktop.display());
  ASSERT_TRUE(method.start(monitor));
  for (bool desktopShared : {true, false}) {
    SCOPED_TRACE(desktopShared ? "desktop shared" : "one window shared");
    config.setDesktopShared(desktopShared);
    CaptureFrame* frame = method.capture(engine.items(), config);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(differing(bytes(*frame), composedAfresh()), 0u);
    // The window manager may still be drawing a frame's decoration (the
    // focus moved to blue): its damage is composed once it comes.
    ASSERT_TRUE(waitUntil([&] {
      frame = method.capture(engine.items(), config);
      return frame && method.window().lastComposed().empty();
    })) << "the screen never settled";
    const std::vector<uint8_t> before = bytes(*frame);

    frame = method.capture(engine.items(), config);
    ASSERT_NE(frame, nullptr);
    // Damage of earlier drawing (the windows' own, the fresh composition
    // beside) may still be on its way: captures go on, a bounded number of
    // times, until one composes nothing.
    for (int i = 0; i < 50 && !method.window().lastComposed().empty(); ++i) {
      XSync(desktop.x(), False);
      frame = method.capture(engine.items(), config);
      ASSERT_NE(frame, nullptr);
    }
    EXPECT_TRUE(method.window().lastComposed().empty()) << area(method.window().lastComposed());
    EXPECT_EQ(differing(bytes(*frame), before), 0u) << "the previous pixels";

    const int x = desktopShared ? 350 : 450, y = 250;
    paint(x, y, desktopShared ? 0xFFFF00 : 0x00FFFF);
    frame = method.capture(engine.items(), config);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(area(method.window().lastComposed()), 64 * 64);
    for (const CaptureRect& r : method.window().lastComposed()) {
      EXPECT_GE(r.left, rx + x);
      EXPECT_GE(r.top, ry + y);
      EXPECT_LE(r.right, rx + x + 64);
      EXPECT_LE(r.bottom, ry + y + 64);
    }
    EXPECT_EQ(pixelAt(*frame, rx + x + 10 - monitor.left, ry + y + 10 - monitor.top),
              desktopShared ? 0xFFFFFF00u : 0xFF00FFFFu)
        << "red's own pixels beneath blue";
    EXPECT_EQ(differing(bytes(*frame), composedAfresh()), 0u);
  }

  // Blue is left out: where it goes changes nothing composed. Red moved:
  // everything may show something else.
  XMoveWindow(desktop.x(), red.windows[0], rx + 100, ry + 50);
  XSync(desktop.x(), False);
  ASSERT_TRUE(waitUntil([&] {
    int x, y, w, h;
    return desktop.rect(red.windows[0], x, y, w, h) && x != rx;
  }));
  CaptureFrame* frame = method.capture(engine.items(), config);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(method.window().lastComposed(), whole);
  EXPECT_EQ(differing(bytes(*frame), composedAfresh()), 0u);
  XFreeGC(desktop.x(), gc);
}

TEST_F(X11Capture, MonitorsSetOnTheServerAreLabelledAndScaled) {
  Display* d = desktop.x();
  const Atom names[] = {XInternAtom(d, "QRV-WIDE", False), XInternAtom(d, "QRV-HALF", False)};
  // 1920 px over 339 mm and 1080 px over 191 mm: 144 DPI.
  XRRMonitorInfo wide{};
  wide.name = names[0];
  wide.width = 1920;
  wide.height = 1080;
  wide.mwidth = 339;
  wide.mheight = 191;
  wide.noutput = 0;
  XRRMonitorInfo half = wide;
  half.name = names[1];
  half.x = 960;
  half.width = 960;
  half.height = 540;
  half.mwidth = 0;
  half.mheight = 0;
  XRRSetMonitor(d, desktop.root(), &wide);
  XRRSetMonitor(d, desktop.root(), &half);
  XSync(d, 0);

  X11Engine engine(desktop.display());
  engine->refresh();
  MonitorsList& list = engine->monitors();
  std::lock_guard<std::mutex> guard(engine->lock());
  ASSERT_GE(list.count, 2);
  const MonitorsList::Monitor* w = nullptr;
  const MonitorsList::Monitor* h = nullptr;
  for (int i = 0; i < list.count; ++i) {
    const auto& m = list.monitors[static_cast<size_t>(i)];
    EXPECT_EQ(m.number, i + 1);
    if (m.deviceName == "QRV-WIDE") w = &m;
    if (m.deviceName == "QRV-HALF") h = &m;
  }
  ASSERT_TRUE(w && h);
  EXPECT_EQ(w->label, std::to_string(w->number) + ". QRV-WIDE [1920x1080]");
  EXPECT_EQ(h->label, std::to_string(h->number) + ". QRV-HALF [960x540]");
  EXPECT_EQ(w->dpiX, 144u);
  EXPECT_EQ(w->dpiY, 144u);
  EXPECT_EQ(h->dpiX, 96u) << "no millimetres: 96";
  EXPECT_EQ(h->left, 960);

  // Scaled to 96 DPI: 1920 × 1080 at 144 DPI becomes 1280 × 720.
  GDIGNCapture method(true, desktop.display());
  SILConfig& config = engine->mainConfig();
  config.monitor = *w;
  CaptureFrame* frame = method.capture(engine->items(), config);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 1280);
  EXPECT_EQ(frame->height, 720);
  EXPECT_TRUE(method.usesSharedMemory());
  // However it was grabbed, the scaled desktop is opaque.
  using Grab = GDIGNCapture::Grab;
  for (Grab kind : {Grab::RenderPixmap, Grab::ShmImage, Grab::PlainImage}) {
    method.limitGrab(kind);
    frame = method.capture(engine->items(), config);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(method.grabKind(), kind);
    size_t translucent = 0;
    for (int y = 0; y < frame->height; ++y)
      for (int x = 0; x < frame->width; ++x) translucent += (pixelAt(*frame, x, y) >> 24) != 255;
    EXPECT_EQ(translucent, 0u) << static_cast<int>(kind) << ": " << std::hex << pixelAt(*frame, 10, 10);
  }
}

// A foreground window that the walk of the root's children does not return
// (here one inside another window) is left out of the picture while it is
// in the foreground and for twenty captures after; never while the desktop
// is shared.
TEST(X11Foreground, AForegroundWindowTheWalkMissesIsMaskedForTwentyCaptures) {
  TestDesktop desktop({"640x480x24"}, false);
  ASSERT_TRUE(desktop.ready()) << "Xvfb did not start";
  auto& alpha = desktop.open({"title=Alpha Main;x=50;y=50;w=300;h=200"});
  Display* d = desktop.x();
  const Window inner = XCreateSimpleWindow(d, alpha.windows[0], 10, 10, 100, 80, 0, 0, 0);
  XMapWindow(d, inner);
  XSync(d, False);
  ASSERT_TRUE(waitUntil([&] { return desktop.viewable(inner); }));
  X11Engine engine(desktop.display());
  SILConfig& config = engine->mainConfig();
  {
    std::lock_guard<std::mutex> guard(config.ownerLock());
    config.setDesktopShared(false);
  }
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  auto setActive = [&](Window w) {
    const long value = static_cast<long>(w);
    XChangeProperty(d, desktop.root(), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(d, False);
  };
  SharedItemsListX11& items = engine.items();
  auto capture = [&] {
    items.buildWindowLists(config);
    return items.notSharedWindows.count(inner) == 1;
  };
  const auto remaining = [&] {
    auto it = items.recentForeground.find(inner);
    return it == items.recentForeground.end() ? -1 : it->second;
  };

  EXPECT_FALSE(capture()) << "not in the foreground: the walk decides alone";
  setActive(inner);
  ASSERT_TRUE(waitUntil([&] { return capture(); }));
  // In the foreground it stays masked, its count kept full.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(capture()) << i;
  EXPECT_EQ(remaining(), SharedItemsListX11::kForegroundCaptures - 1);

  // Out of the foreground: with the last capture that found it there,
  // twenty captures in all, then it is dropped.
  setActive(0);
  ASSERT_TRUE(waitUntil([&] { return capture() && remaining() < SharedItemsListX11::kForegroundCaptures - 1; }));
  int masked = 1;  // the capture that saw the change
  while (capture()) ++masked;
  EXPECT_EQ(1 + masked, SharedItemsListX11::kForegroundCaptures);
  EXPECT_EQ(remaining(), -1);

  // With the desktop shared nothing is masked or kept.
  {
    std::lock_guard<std::mutex> guard(config.ownerLock());
    config.setDesktopShared(true);
  }
  setActive(inner);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(capture());
  EXPECT_TRUE(items.recentForeground.empty());
}

TEST(X11Processes, TheImageComesFromTheExecutableElseTheNameElseTheCommandLine) {
  char pattern[] = "/tmp/qrv-proc-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path proc = pattern;
  auto make = [&](uint32_t pid, const char* comm, const char* exe, const std::string& cmdline) {
    const auto folder = proc / std::to_string(pid);
    std::filesystem::create_directories(folder);
    if (comm) std::ofstream(folder / "comm") << comm << "\n";
    if (exe) std::filesystem::create_symlink(exe, folder / "exe");
    if (!cmdline.empty()) std::ofstream(folder / "cmdline", std::ios::binary) << cmdline;
  };
  make(10, "gedit", "/usr/bin/gedit", std::string("gedit\0--new\0", 12));
  make(11, "a-very-long-pro", nullptr, std::string("/opt/x/a-very-long-program\0", 27));  // exe not readable
  make(12, nullptr, nullptr, std::string("/usr/lib/helper\0-x\0", 19));  // no name
  make(13, nullptr, nullptr, "");                                        // nothing to read
  const struct {
    uint32_t pid;
    const char* path;
    const char* baseName;
  } cases[] = {
      {10, "/usr/bin/gedit", "gedit"},
      {11, "a-very-long-pro", "a-very-long-pro"},
      {12, "/usr/lib/helper", "helper"},
      {13, "", "Process #13"},
      {14, "", "Process #14"},  // no such process
      {0, "", "Process #0"},
  };
  for (const auto& c : cases) {
    const SharedItemsListX11::ProcessInfo info = SharedItemsListX11::imageOfProcess(c.pid, proc.string());
    EXPECT_EQ(info.path, c.path) << c.pid;
    EXPECT_EQ(info.baseName, c.baseName) << c.pid;
  }
  // This process, from the real record.
  const auto self = SharedItemsListX11::imageOfProcess(static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(self.path, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(self.baseName, std::filesystem::read_symlink("/proc/self/exe").filename().string());
  std::filesystem::remove_all(proc);
}

TEST(X11Monitors, NamesComeFromTheEdidThenThePanelKindThenTheMonitor) {
  std::vector<uint8_t> edid(128, 0);
  const uint8_t descriptor[18] = {0, 0, 0, 0xFC, 0, 'Q', 'R', 'V', ' ', 'P', 'a', 'n', 'e', 'l', 0x0A, ' ', ' ', ' '};
  std::memcpy(edid.data() + 72, descriptor, sizeof descriptor);
  EXPECT_EQ(MonitorsListX11::edidDisplayName(edid.data(), edid.size()), "QRV Panel");
  EXPECT_EQ(MonitorsListX11::edidDisplayName(edid.data(), 80), "") << "a cut block is not read";
  struct Case {
    const char* edid;
    const char* output;
    const char* expected;
  };
  for (const Case& c : {Case{"Dell U2720Q", "DP-1", "Dell U2720Q"}, Case{"", "eDP-1", "Mobile PC Display"},
                        Case{"", "LVDS1", "Mobile PC Display"}, Case{"", "DSI-1", "Mobile PC Display"},
                        Case{"", "HDMI-1", "HDMI-1-monitor"}, Case{"", "", "HDMI-1-monitor"}})
    EXPECT_EQ(MonitorsListX11::monitorName(c.edid, c.output, "HDMI-1-monitor"), c.expected) << c.output;
}

// Width, height and hot spot of a PNG file.
bool pngSize(const std::vector<uint8_t>& png, uint32_t& w, uint32_t& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  w = image.width;
  h = image.height;
  png_image_free(&image);
  return true;
}

class X11Cursor : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop.ready()) << "Xvfb or openbox did not start"; }
  void move(int screen, int x, int y) {
    if (screen == 0)
      XTestFakeMotionEvent(desktop.x(), screen, x, y, 0);
    else
      XWarpPointer(desktop.x(), 0, RootWindow(desktop.x(), screen), 0, 0, 0, 0, x, y);
    XSync(desktop.x(), 0);
  }
  TestDesktop desktop{{"1920x1080x24", "640x480x24"}};
};

TEST_F(X11Cursor, MovesArriveInFrameCoordinatesAndShapesOnceEach) {
  // 144 DPI monitor at the origin: frame coordinates are two thirds.
  Display* d = desktop.x();
  XRRMonitorInfo wide{};
  wide.name = XInternAtom(d, "QRV-WIDE", 0);
  wide.width = 1920;
  wide.height = 1080;
  wide.mwidth = 339;
  wide.mheight = 191;
  XRRSetMonitor(d, desktop.root(), &wide);
  XSync(d, 0);
  auto& cross = desktop.open({"title=Cross;cursor=34;x=600;y=300;w=300;h=300"});
  int cx, cy, cw, ch;
  ASSERT_TRUE(desktop.rect(cross.windows[0], cx, cy, cw, ch));

  GNDesktopCaptureThread* thread =
      GNDesktopCaptureThread::create(nullptr, 3600000, std::make_shared<X11CapturePlatform>(desktop.display()));
  GNDesktopCapture& engine = thread->engine();
  engine.refresh();
  int wideIndex = -1;
  {
    std::lock_guard<std::mutex> guard(engine.lock());
    for (int i = 0; i < engine.monitors().count; ++i)
      if (engine.monitors().monitors[static_cast<size_t>(i)].deviceName == "QRV-WIDE") wideIndex = i;
  }
  ASSERT_GE(wideIndex, 0);
  engine.mainConfig().selectMonitor(wideIndex);

  move(0, 300, 150);
  CursorPosition p;
  thread->getCursorPosition(p);
  EXPECT_EQ(p.x, 200);
  EXPECT_EQ(p.y, 100);
  CursorShape shape;
  ASSERT_TRUE(thread->getCursorShape(shape));

  // Over the window with its own cursor: one change, then none.
  move(0, cx + 100, cy + 100);
  XFixesCursorImage* expected = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    if (expected) XFree(expected);
    expected = XFixesGetCursorImage(d);
    return expected && expected->width != 0;
  }));
  thread->getCursorPosition(p);
  EXPECT_TRUE(p.shapeChanged);
  ASSERT_TRUE(thread->getCursorShape(shape));
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(pngSize(shape.png, w, h));
  // The monitor is at 144 DPI: the cursor is scaled to 96 as the frame is.
  engine.setScaleToDefaultDpi(false);
  ASSERT_TRUE(thread->getCursorShape(shape));
  ASSERT_TRUE(pngSize(shape.png, w, h));
  EXPECT_EQ(w, expected->width);
  EXPECT_EQ(h, expected->height);
  EXPECT_EQ(shape.hotX, expected->xhot);
  EXPECT_EQ(shape.hotY, expected->yhot);
  XFree(expected);
  thread->getCursorPosition(p);
  EXPECT_FALSE(p.shapeChanged);
  thread->getCursorPosition(p);
  EXPECT_FALSE(p.shapeChanged);

  // On the other screen the pointer is hidden.
  move(1, 100, 100);
  thread->getCursorPosition(p);
  EXPECT_EQ(p.x, CursorCaptureX11::kHidden);
  EXPECT_EQ(p.y, CursorCaptureX11::kHidden);
  EXPECT_FALSE(p.shapeChanged);
  ASSERT_TRUE(thread->getCursorShape(shape));
  EXPECT_EQ(shape.png.size(), 68u);
  EXPECT_EQ(shape.png, CursorCaptureX11::hiddenPng());
  ASSERT_TRUE(pngSize(shape.png, w, h));
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(shape.hotX, 0);
  GNDesktopCaptureThread::release(thread);
}

TEST(X11CursorScale, StepsOfAtLeastThreeQuarters) {
  struct Case {
    uint32_t dpi;
    int32_t w, h, hotX, hotY;
  };
  for (const Case& c : {Case{192, 32, 32, 5, 10}, Case{96, 64, 64, 10, 20}, Case{0, 64, 64, 10, 20},
                        Case{144, 42, 42, 6, 13}, Case{120, 51, 51, 8, 16}, Case{48, 128, 128, 20, 40}}) {
    std::vector<uint32_t> pixels(64 * 64, 0xFF102030u);
    int32_t w = 64, h = 64, hx = 10, hy = 20;
    CursorCaptureX11::scaleToDefaultDpi(pixels, w, h, hx, hy, c.dpi);
    EXPECT_EQ(w, c.w) << c.dpi;
    EXPECT_EQ(h, c.h) << c.dpi;
    EXPECT_EQ(hx, c.hotX) << c.dpi;
    EXPECT_EQ(hy, c.hotY) << c.dpi;
    EXPECT_EQ(pixels.size(), static_cast<size_t>(w) * h);
    // A flat picture stays flat, give or take the filter's rounding.
    const uint32_t middle = pixels[static_cast<size_t>(h / 2) * w + w / 2];
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_NEAR(static_cast<int>((middle >> shift) & 0xFF), static_cast<int>((0xFF102030u >> shift) & 0xFF), 8)
          << c.dpi;
  }
}

}  // namespace
