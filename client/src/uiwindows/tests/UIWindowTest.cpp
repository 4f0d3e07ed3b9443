#include "uiwindows/UIWindow.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/UIEvents.h"
#include "ui/engine/Archive.h"
#include "ui/headless/HeadlessWindow.h"
#include "ui/pages/UIArchive.h"
#include "uiwindows/UIWindowsController.h"

namespace {

using Controllers::UIWindowsController;

class Page : public sciter::window {
 public:
  Page() : window(uie::kWindowTitleBar) {}
};

struct Listener : Controllers::UIWindowsControllerListener {
  void onWindowOpened(const std::string& id, uie::NativeHandle h) override {
    opened.push_back({id, h});
  }
  void onWindowClosed(const std::string& id) override { closed.push_back(id); }
  std::vector<std::pair<std::string, uie::NativeHandle>> opened;
  std::vector<std::string> closed;
};

class UIWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uie::headless::installHeadlessBackend();
    uie::setPoster(fifo.poster());
    ASSERT_TRUE(uie::openAppArchive(Controllers::uiArchiveData()));
    UIWindowsController::setCurrent(controller);
    controller->addObserver(&listener);
  }
  void TearDown() override {
    fifo.drain();
    UIWindowsController::setCurrent({});
    uie::setPoster(nullptr);
    uie::closeAppArchive();
    uie::setWindowBackend(nullptr);
  }

  uie::AssetHolder<Page> open(const std::string& url) {
    uie::AssetHolder<Page> w(new Page);
    EXPECT_TRUE(w->load(url));
    return w;
  }

  uie::TaskFifo fifo;
  std::shared_ptr<UIWindowsController> controller = std::make_shared<UIWindowsController>();
  Listener listener;
};

TEST_F(UIWindowTest, ATrackedPageRegistersWhenLoadedAndUnregistersWhenClosed) {
  auto w = open("this://app/MainWindow.html");
  ASSERT_EQ(listener.opened.size(), 1u);
  EXPECT_EQ(listener.opened[0].first, "main");
  EXPECT_EQ(listener.opened[0].second, w->handle());
  EXPECT_NE(w->handle(), 0u);
  EXPECT_EQ(controller->findWindow("main"), w->handle());

  w->setState(uie::WindowState::Closed);

  EXPECT_EQ(listener.closed, (std::vector<std::string>{"main"}));
  EXPECT_EQ(controller->findWindow("main"), 0u);
}

TEST_F(UIWindowTest, APageWithoutWindowIdIsNeverRecorded) {
  // The problem-report page declares no id.
  auto w = open("this://app/report-issue/report-issue.htm");
  w->setState(uie::WindowState::Closed);
  EXPECT_TRUE(listener.opened.empty());
  EXPECT_TRUE(listener.closed.empty());
}

TEST_F(UIWindowTest, ASecondDocumentCompleteDoesNotReportAgain) {
  auto w = open("this://app/ProxyWindow.html");
  ASSERT_EQ(listener.opened.size(), 1u);

  uie::BehaviorEvent done;
  done.cmd = uie::kDocumentComplete;
  uie::dispatchBehaviorEvent(w->root(), done);

  EXPECT_EQ(listener.opened.size(), 1u);
  w->setState(uie::WindowState::Closed);
}

TEST_F(UIWindowTest, WithoutAControllerPagesStillOpenAndClose) {
  UIWindowsController::setCurrent({});
  auto w = open("this://app/MainWindow.html");
  w->setState(uie::WindowState::Closed);
  EXPECT_TRUE(listener.opened.empty());
}

}  // namespace
