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

}  // namespace
