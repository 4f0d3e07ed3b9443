#include "capture/SharedItems.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "CaptureFakes.h"
#include "qrv_test/LogCapture.h"

namespace {

using capture_test::EngineFixture;
using capture_test::FakeWindow;
using capture_test::monitor;

FakeWindow window(WindowHandle handle, uint32_t pid, const std::string& app, bool secondary = false) {
  return {handle, pid, "window " + std::to_string(handle), app, "/usr/bin/" + app, secondary};
}

class SharedItemsTest : public ::testing::Test {
 protected:
  void refresh(std::vector<FakeWindow> script) {
    f.platform->items->script = std::move(script);
    f.engine->refresh();
  }
  SharedItemsList& items() { return f.engine->items(); }
  SILConfig& main() { return f.engine->mainConfig(); }
  const SharedItem* byWindow(WindowHandle handle) {
    for (SharedItem* item : items().windows)
      if (item->window == handle) return item;
    return nullptr;
  }
  ItemState state(SILConfig& config, const SharedItem* item) {
    std::lock_guard<std::mutex> guard(config.ownerLock());
    return config.getItemState(item->id);
  }
  void set(SILConfig& config, const SharedItem* item, bool selected) {
    std::lock_guard<std::mutex> guard(config.ownerLock());
    config.setState(item->id, selected);
  }

  EngineFixture f;
};

TEST_F(SharedItemsTest, IdsAndStatesSurviveRefreshesAndVanishWithTheirItems) {
  refresh({window(100, 10, "editor"), window(101, 10, "editor")});
  ASSERT_EQ(items().applications.size(), 1u);
  ASSERT_EQ(items().processes.size(), 1u);
  ASSERT_EQ(items().windows.size(), 2u);
  const SharedItem* app = items().applications.front();
  const SharedItem* process = items().processes.front();
  EXPECT_EQ(app->id, 1u);
  EXPECT_EQ(process->id, 2u);
  EXPECT_EQ(byWindow(100)->id, 3u);
  EXPECT_EQ(byWindow(101)->id, 4u);
  EXPECT_EQ(app->title, "editor");
  EXPECT_EQ(byWindow(100)->name, "/usr/bin/editor");
  EXPECT_EQ(byWindow(100)->parent, process);

  SILConfig* preview = f.engine->newConfig();
  // Set to not shared although new items are shared by default.
  set(main(), byWindow(100), false);
  EXPECT_EQ(state(main(), process), kStatePartly);

  // 101 closes, 102 opens.
  refresh({window(100, 10, "editor"), window(102, 10, "editor")});
  EXPECT_EQ(byWindow(100)->id, 3u);
  EXPECT_EQ(state(main(), byWindow(100)), kStateNotShared);
  EXPECT_EQ(byWindow(102)->id, 5u);
  // The process was partly shared: the new window takes the default.
  EXPECT_EQ(state(main(), byWindow(102)), kStateShared);
  for (SILConfig* config : {&main(), preview}) {
    std::lock_guard<std::mutex> guard(f.engine->lock());
    EXPECT_EQ(config->states.count(4), 0u) << "the closed window's entry is gone";
    EXPECT_EQ(config->states.count(5), 1u);
  }
  EXPECT_EQ(items().applications.front()->id, 1u);

  // A process set to not shared passes its state to a new window.
  set(main(), items().processes.front(), false);
  refresh({window(100, 10, "editor"), window(102, 10, "editor"), window(103, 10, "editor")});
  EXPECT_EQ(byWindow(103)->id, 6u);
  EXPECT_EQ(state(main(), byWindow(103)), kStateNotShared);
  // The preview was copied before the change and keeps its own states.
  EXPECT_EQ(state(*preview, byWindow(103)), kStateShared);
  preview->release();
}

TEST_F(SharedItemsTest, ChoicesSpreadDownTheTreeAndFoldIntoAncestors) {
  // "editor": one process with two windows. "shell": two processes of one
  // window each.
  refresh({window(100, 10, "editor"), window(101, 10, "editor"), window(200, 20, "shell"),
           window(201, 21, "shell")});
  const SharedItem* editor = byWindow(100)->parent->parent;
  const SharedItem* editorProcess = byWindow(100)->parent;

  set(main(), editor, false);
  for (const SharedItem* item : {editor, editorProcess, byWindow(100), byWindow(101)})
    EXPECT_EQ(state(main(), item), kStateNotShared) << item->id;
  set(main(), byWindow(101), true);
  EXPECT_EQ(state(main(), byWindow(101)), kStateShared);
  EXPECT_EQ(state(main(), byWindow(100)), kStateNotShared);
  EXPECT_EQ(state(main(), editorProcess), kStatePartly);
  EXPECT_EQ(state(main(), editor), kStatePartly);

  const SharedItem* shell = byWindow(200)->parent->parent;
  const SharedItem* second = byWindow(201)->parent;
  set(main(), byWindow(201), false);
  EXPECT_EQ(state(main(), shell), kStatePartly);
  set(main(), second, true);
  EXPECT_EQ(state(main(), second), kStateShared);
  EXPECT_EQ(state(main(), byWindow(201)), kStateShared);
  EXPECT_EQ(state(main(), shell), kStateShared);
}

TEST_F(SharedItemsTest, UnknownIdsAreLoggedAndAnswerTheDefault) {
  qrv_test::ScopedCapture log;
  std::lock_guard<std::mutex> guard(main().ownerLock());
  EXPECT_EQ(main().getItemState(999), kStateShared);
  EXPECT_TRUE(log->contains("SILConfig::getItemState(999) - item not found"));
  main().shareNewItems = false;
  EXPECT_EQ(main().getItemState(999), kStateNotShared);
  main().setState(999, true);
  EXPECT_TRUE(log->contains("SILConfig::setState(999, 1) - item not found!"));
  main().setItemState(998, kStateShared);
  EXPECT_TRUE(log->contains("SILConfig::setItemState(998) - item not found"));
  main().setOurAppSelected(true);
  EXPECT_TRUE(log->contains("Ignore setOurAppSelected - process not found"));
}

TEST_F(SharedItemsTest, OwnProcessAndProcessSelection) {
  const uint32_t own = static_cast<uint32_t>(getpid());
  refresh({window(100, own, "client"), window(200, 20, "shell")});
  std::lock_guard<std::mutex> guard(main().ownerLock());
  EXPECT_TRUE(main().isOurAppSelected());
  main().setOurAppSelected(false);
  EXPECT_FALSE(main().isOurAppSelected());
  EXPECT_FALSE(main().isProcessSelected(own));
  EXPECT_TRUE(main().isProcessSelected(20));
  // Not listed: the default for new items.
  EXPECT_TRUE(main().isProcessSelected(77));
  main().shareNewItems = false;
  EXPECT_FALSE(main().isProcessSelected(77));
}

TEST_F(SharedItemsTest, ToolWindowsAreListedOnlyWhileTheirProcessHasNoMainWindow) {
  refresh({window(300, 30, "palette", true), window(301, 30, "palette", true)});
  ASSERT_EQ(items().windows.size(), 2u);
  EXPECT_NE(byWindow(300)->id, 0u);
  EXPECT_NE(byWindow(301)->id, 0u);
  EXPECT_EQ(items().processes.front()->extra, 1u);

  // The process opens a main window: its tool windows are no longer listed.
  refresh({window(300, 30, "palette", true), window(302, 30, "palette"),
           window(301, 30, "palette", true)});
  ASSERT_EQ(items().windows.size(), 1u);
  EXPECT_EQ(items().windows.front()->window, 302u);
  EXPECT_TRUE(items().pending.empty());
}

TEST(SharedItemsMonitors, SelectingAMissingMonitorFallsBackToTheFirst) {
  EngineFixture f({monitor(1, 0, 0, 1920, 1080), monitor(2, 1920, 0, 2560, 1440, 144)});
  f.platform->behaviour[IGNCapture::MAG] = [] { return capture_test::Answer::Frame; };
  SILConfig& main = f.engine->mainConfig();
  EXPECT_EQ(main.selectMonitor(5), 0);
  EXPECT_EQ(main.getSelectedMonitor(), 0);
  EXPECT_EQ(main.monitor.number, 1);
  ASSERT_NE(f.engine->captureFrame(), nullptr);
  CapturePoint p{100, 100};
  f.engine->toCapturePoint(p);
  EXPECT_EQ(p, (CapturePoint{100, 100}));

  EXPECT_EQ(main.selectMonitor(1), 1);
  EXPECT_EQ(main.monitor.number, 2);
  EXPECT_EQ(main.monitor.label, "2. Screen 2 [2560x1440]");
  EXPECT_EQ(main.getCursorDpi(), 144u);

  // Without monitors the index is kept and the copy keeps its last value.
  f.platform->monitors->script.clear();
  EXPECT_EQ(main.selectMonitor(3), 3);
  EXPECT_EQ(main.monitor.number, 2);
}

TEST(SharedItemsWakeUp, EveryConfigurationWriteWakesTheCapture) {
  EngineFixture f;
  int wakeUps = 0;
  f.engine->setWakeUpHook([&] { ++wakeUps; });
  SILConfig& main = f.engine->mainConfig();
  {
    std::lock_guard<std::mutex> guard(main.ownerLock());
    main.setDesktopShared(false);
    main.setShareNewItems(false);
  }
  EXPECT_EQ(wakeUps, 2);
  main.selectMonitor(0);
  EXPECT_EQ(wakeUps, 3);
  SILConfig* preview = f.engine->newConfig();
  EXPECT_FALSE(preview->desktopShared);
  EXPECT_FALSE(preview->shareNewItems);
  EXPECT_GE(wakeUps, 4);
  const int before = wakeUps;
  f.engine->addIgnoredWindow(7);
  f.engine->setSharedItemsOwner(8);
  f.engine->setEngineOption(false);
  f.engine->setCaptureMethod(IGNCapture::GDI);
  f.engine->refresh();
  EXPECT_EQ(wakeUps, before + 5);
  EXPECT_EQ(f.engine->items().ownWindow, 8u);
  EXPECT_TRUE(f.engine->items().listOwnWindowFirst);
  EXPECT_TRUE(f.engine->items().hideOtherOwnWindows);
  EXPECT_EQ(f.engine->items().ignoredWindows.count(7), 1u);
  f.engine->removeItem(7);
  EXPECT_EQ(f.engine->items().ignoredWindows.count(7), 0u);
  preview->release();
}

}  // namespace
