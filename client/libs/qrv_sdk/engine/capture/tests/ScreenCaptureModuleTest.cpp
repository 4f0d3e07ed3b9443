// The screen-capture module on a private X server with a window manager:
// one module over one process-wide capture thread, start and stop, the
// capture method before any capture, the monitors and the test's windows,
// the two names of the shared-item operations, and the SDK's release.
// Each test runs in a process of its own (the module lives until exit).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "X11TestDesktop.h"
// The X11 headers' macros must not meet the capture's names.
#undef None
#undef Bool
#undef Status
#undef CursorShape
#include "apigate/SdkApp.h"
#include "capture/GNDesktopCapture.h"
#include "capture/ScreenCaptureProxy.h"
#include "capture/SharedItems.h"
#include "capture/X11CapturePlatform.h"

namespace {

using capture_test::TestDesktop;
using capture_test::waitUntil;

class ScreenCaptureModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ready());
    CapturePlatform::install(std::make_shared<X11CapturePlatform>(desktop.display()));
    ASSERT_FALSE(GNDesktopCaptureThread::global());
    module = tb::capture::ScreenCapture::instance();
    proxy = dynamic_cast<tb::ScreenCaptureProxy*>(module.get());
    ASSERT_NE(proxy, nullptr);
  }
  // Engine state read under the engine's lock.
  template <class F>
  auto locked(F f) {
    GNDesktopCapture& engine = proxy->thread()->engine();
    std::lock_guard<std::mutex> guard(engine.lock());
    return f(engine);
  }

  TestDesktop desktop;
  std::shared_ptr<tb::capture::ScreenCapture> module;
  tb::ScreenCaptureProxy* proxy = nullptr;
};

TEST_F(ScreenCaptureModule, OneModuleOverOneThreadItMade) {
  EXPECT_EQ(tb::capture::ScreenCapture::instance(), module);
  EXPECT_TRUE(proxy->ownsThread());
  EXPECT_STREQ(proxy->name(), "screen_capture");
  GNDesktopCaptureThread::Ref global = GNDesktopCaptureThread::global();
  EXPECT_EQ(global.get(), proxy->thread());
  EXPECT_EQ(global->periodMs(), 40u);
  EXPECT_FALSE(global->isRunning()) << "made, not started";
  EXPECT_EQ(module->getCaptureMethod(), 65536) << "no capture yet";
}

TEST_F(ScreenCaptureModule, StartStartStopRunsTheThreadOnce) {
  GNDesktopCaptureThread* thread = proxy->thread();
  // A second start of the thread itself would throw.
  EXPECT_NO_THROW(module->start());
  EXPECT_NO_THROW(module->start());
  EXPECT_TRUE(waitUntil([&] { return thread->isRunning(); }));
  module->stop();
  EXPECT_FALSE(thread->isRunning());
  module->stop();
  EXPECT_FALSE(thread->isRunning());
}

TEST_F(ScreenCaptureModule, ListsTheMonitorsAndTheWindowsOfTheServer) {
  TestDesktop::Program& program = desktop.open({"title=Ledger;x=40;y=40;w=200;h=120", "title=Palette;x=300;y=60;w=160;h=90"});
  ASSERT_EQ(program.windows.size(), 2u);
  EXPECT_TRUE(module->refreshSharedItems());
  EXPECT_EQ(module->getSharedItems(), &proxy->thread()->engine().items());
  MonitorsList* monitors = module->getMonitors();
  locked([&](GNDesktopCapture& engine) {
    ASSERT_GE(monitors->count, 1);
    EXPECT_EQ(monitors->monitors[0].right - monitors->monitors[0].left, 1920);
    std::map<WindowHandle, std::string> listed;
    for (const SharedItem* item : engine.items().windows) listed[item->window] = item->title;
    EXPECT_EQ(listed.size(), 2u) << "only the test's windows are on this desktop";
    EXPECT_EQ(listed[program.windows[0]], "Ledger");
    EXPECT_EQ(listed[program.windows[1]], "Palette");
  });
  EXPECT_EQ(module->selectMonitor(0), 0);
  EXPECT_EQ(module->getSelectedMonitor(), 0);
  EXPECT_FALSE(module->isPointShared(-5, -5)) << "outside the monitor";
  EXPECT_NE(module->newConfig(), module->getConfig());
}

TEST_F(ScreenCaptureModule, SharedItemsAndItemsAreOneList) {
  auto ignored = [&] { return locked([](GNDesktopCapture& e) { return e.items().ignoredWindows; }); };
  module->addSharedItem(0x101);
  module->addItem(0x202);
  EXPECT_EQ(ignored(), (std::set<WindowHandle>{0x101, 0x202}));
  module->removeItem(0x101);
  module->removeSharedItem(0x202);
  EXPECT_TRUE(ignored().empty());
  // The configuration switches under both names.
  module->setConfigOption(false);
  module->setShareNewItems(false);
  EXPECT_EQ(locked([](GNDesktopCapture& e) { return e.mainConfig().desktopShared || e.mainConfig().shareNewItems; }),
            false);
  module->setDesktopShared(true);
  module->setShareByDefault(true);
  EXPECT_EQ(locked([](GNDesktopCapture& e) { return e.mainConfig().desktopShared && e.mainConfig().shareNewItems; }),
            true);
}

TEST_F(ScreenCaptureModule, ReleasingTheSdkStopsTheThread) {
  module->start();
  GNDesktopCaptureThread* thread = proxy->thread();
  ASSERT_TRUE(waitUntil([&] { return thread->isRunning(); }));
  tb::SdkApp::instance()->terminateModules();
  EXPECT_FALSE(thread->isRunning());
}

}  // namespace
