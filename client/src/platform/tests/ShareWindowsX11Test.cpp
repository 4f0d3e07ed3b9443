// The share windows' X11 settings, read back from the X server: the owner
// of the share windows and the input shape of a click-through window.
#include <gtest/gtest.h>

#include "platform/PlatformLinux.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace {

class ShareWindowsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr) << "the test runs under Xvfb";
  }
  void TearDown() override {
    if (d) XCloseDisplay(d);
  }
  Window window() {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
    XSync(d, False);
    return w;
  }
  int inputRectangles(Window w) {
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
    if (r) XFree(r);
    return count;
  }
  // Whether the window's input shape holds that point of the window.
  bool takesInputAt(Window w, int x, int y) {
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
    bool in = false;
    for (int i = 0; i < count; ++i)
      in = in || (x >= r[i].x && x < r[i].x + r[i].width && y >= r[i].y && y < r[i].y + r[i].height);
    if (r) XFree(r);
    return in;
  }
  Display* d = nullptr;
};

TEST_F(ShareWindowsX11Test, ClickThroughIsAnEmptyInputShape) {
  const Window w = window();
  auto& platform = PlatformLinux::instance();
  EXPECT_EQ(inputRectangles(w), 1);
  platform.setClickThrough(w, true);
  XSync(d, False);
  EXPECT_EQ(inputRectangles(w), 0) << "no pixel of the window takes the mouse";
  platform.setClickThrough(w, false);
  XSync(d, False);
  EXPECT_EQ(inputRectangles(w), 1);
}

TEST_F(ShareWindowsX11Test, ShareWindowsAreOwnedByTheMainWindowUntilReset) {
  const Window main = window(), share = window(), highlight = window();
  auto& platform = PlatformLinux::instance();
  platform.arrangeShareWindows({main, share, highlight}, false);
  XSync(d, False);
  for (Window w : {share, highlight}) {
    Window owner = 0;
    ASSERT_TRUE(XGetTransientForHint(d, w, &owner));
    EXPECT_EQ(owner, main);
  }
  platform.arrangeShareWindows({main, share, highlight}, true);
  XSync(d, False);
  Window owner = 0;
  EXPECT_FALSE(XGetTransientForHint(d, share, &owner));
}

// Taking the pointer over the monitor, the sharing window leaves its
// owner's clicks to the owner, wherever the owner stands under it.
TEST_F(ShareWindowsX11Test, AWindowTakingThePointerLeavesItsOwnersClicksToTheOwner) {
  const Window main = XCreateSimpleWindow(d, DefaultRootWindow(d), 60, 50, 100, 80, 0, 0, 0);
  const Window share = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 400, 300, 0, 0, 0);
  XMapWindow(d, main);
  XMapWindow(d, share);
  XSync(d, False);
  auto& platform = PlatformLinux::instance();
  platform.arrangeShareWindows({main, share, 0}, false);
  platform.setClickThrough(share, false);
  XSync(d, False);
  struct Point {
    int x, y;
    bool taken;
  };
  // The owner covers (50, 40) to (150, 120) of the sharing window.
  for (const Point& p : {Point{5, 5, true}, Point{50, 40, false}, Point{149, 119, false}, Point{150, 60, true},
                         Point{100, 120, true}, Point{399, 299, true}})
    EXPECT_EQ(takesInputAt(share, p.x, p.y), p.taken) << p.x << "," << p.y;
  // Click-through again, nothing takes it; without an owner all of it does.
  platform.setClickThrough(share, true);
  XSync(d, False);
  EXPECT_EQ(inputRectangles(share), 0);
  platform.arrangeShareWindows({main, share, 0}, true);
  platform.setClickThrough(share, false);
  XSync(d, False);
  EXPECT_TRUE(takesInputAt(share, 100, 80));
}

}  // namespace
