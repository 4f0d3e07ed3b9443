#include "uiwindows/UIWindowsController.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"
#include "ui/UIEvents.h"

namespace {

using Controllers::UIWindowsController;

// Writes every notification as one line, so a test compares one list.
struct RecordingListener : Controllers::UIWindowsControllerListener {
  explicit RecordingListener(std::vector<std::string>& log) : log(log) {}
  void onWindowOpened(const std::string& id, uie::NativeHandle h) override {
    log.push_back("opened " + id + " " + std::to_string(h));
  }
  void onWindowClosed(const std::string& id) override { log.push_back("closed " + id); }
  std::vector<std::string>& log;
};

class UIWindowsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value& v) {
      log.push_back("event " + name + " " + v.toUtf8());
    });
    controller->addObserver(&listener);
  }
  void TearDown() override { Controllers::setUIEventSink(nullptr); }

  std::vector<std::string> log;
  RecordingListener listener{log};
  std::shared_ptr<UIWindowsController> controller = std::make_shared<UIWindowsController>();
};

TEST_F(UIWindowsControllerTest, ListenersHearFirstThenThePagesOncePerReport) {
  controller->windowOpened("main", 11);
  controller->windowClosed("main", 11);

  EXPECT_EQ(log, (std::vector<std::string>{"opened main 11", "event window-opened main",
                                           "closed main", "event window-closed main"}));
  EXPECT_EQ(controller->findWindow("main"), 0u);
}

TEST_F(UIWindowsControllerTest, ASecondWindowWithTheSameIdReplacesTheFirst) {
  controller->windowOpened("main", 11);
  controller->windowOpened("main", 22);
  EXPECT_EQ(controller->findWindow("main"), 22u);

  log.clear();
  controller->windowClosed("main", 11);  // the replaced window going away
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(controller->findWindow("main"), 22u);

  controller->windowClosed("main", 22);
  EXPECT_EQ(log, (std::vector<std::string>{"closed main", "event window-closed main"}));
  EXPECT_FALSE(controller->isWindowOpen("main"));
}

TEST_F(UIWindowsControllerTest, ClosingAnUnknownWindowIsLoggedAndChangesNothing) {
  qrv_test::ScopedCapture capture;
  controller->windowOpened("main", 11);
  log.clear();

  controller->windowClosed("si2s", 5);

  EXPECT_TRUE(log.empty());
  EXPECT_EQ(controller->findWindow("main"), 11u);
  bool logged = false;
  for (const auto& e : capture->entries())
    if (e.message == "Closing non-existent window si2s") logged = e.level == 0x4;
  EXPECT_TRUE(logged);
}

TEST_F(UIWindowsControllerTest, AWindowWithoutHandleCountsAsNotOpen) {
  controller->windowOpened("share", 0);
  EXPECT_FALSE(controller->isWindowOpen("share"));
  EXPECT_FALSE(controller->isWindowOpen("unknown"));
}

// Callers name the notifications differently; each name must be reached.
TEST_F(UIWindowsControllerTest, EveryNameOfTheNotificationsIsCalled) {
  struct ByRegistration : Controllers::UIWindowsControllerListener {
    void onWindowRegistered(const std::string& id, uie::NativeHandle h) override {
      seen += "reg " + id + " " + std::to_string(h) + ";";
    }
    void onWindowUnregistered(const std::string& id) override { seen += "unreg " + id + ";"; }
    std::string seen;
  } byRegistration;
  struct ByIdOnly : Controllers::UIWindowsControllerListener {
    using UIWindowsControllerListener::onWindowOpened;
    void onWindowOpened(const std::string& id) override { seen += "opened " + id + ";"; }
    std::string seen;
  } byIdOnly;
  controller->addObserver(&byRegistration);
  controller->addListener(&byIdOnly);

  controller->windowOpened("whiteboard", 3);
  controller->windowClosed("whiteboard", 3);

  EXPECT_EQ(byRegistration.seen, "reg whiteboard 3;unreg whiteboard;");
  EXPECT_EQ(byIdOnly.seen, "opened whiteboard;");

  EXPECT_TRUE(controller->hasListener(&byIdOnly));
  controller->removeListener(&byIdOnly);
  controller->windowOpened("share", 4);
  EXPECT_EQ(byIdOnly.seen, "opened whiteboard;");
  EXPECT_FALSE(controller->hasListener(&byIdOnly));
}

TEST_F(UIWindowsControllerTest, AListenerMayRemoveAnotherDuringANotification) {
  struct Remover : Controllers::UIWindowsControllerListener {
    void onWindowOpened(const std::string&, uie::NativeHandle) override {
      owner->removeObserver(victim);
      ++calls;
    }
    UIWindowsController* owner = nullptr;
    Controllers::UIWindowsControllerListener* victim = nullptr;
    int calls = 0;
  };
  Remover a, b;
  a.owner = b.owner = controller.get();
  a.victim = &b;
  b.victim = &a;
  controller->addObserver(&a);
  controller->addObserver(&b);

  controller->windowOpened("main", 1);

  // Whichever ran first removed the other, which then was not called.
  EXPECT_EQ(a.calls + b.calls, 1);
}

}  // namespace
