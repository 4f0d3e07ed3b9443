#include "uiwindows/UIWindow.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/UIEvents.h"
#include "ui/engine/Archive.h"
#include "ui/headless/HeadlessWindow.h"
#include "ui/pages/UIArchive.h"
#include "uiwindows/UIWindowsController.h"
#include "uiwindows/WindowNames.h"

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

// The window names the program looks windows up by are the names the pages
// really register under: every page of the archive is opened, and whatever
// registers must do so under its name from the table.
TEST_F(UIWindowTest, PagesRegisterUnderTheNamesOfTheTable) {
  namespace fs = std::filesystem;
  const auto& n = Controllers::windowNames;
  const std::set<std::string_view> table{n.main, n.mainProxy, n.highlight, n.share, n.whiteboard, n.si2s};
  std::map<std::string, std::string> registered;  // page -> name
  size_t pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(QRV_UI_SOURCE_DIR)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".html" && ext != ".htm")) continue;
    const std::string page = entry.path().lexically_relative(QRV_UI_SOURCE_DIR).generic_string();
    SCOPED_TRACE(page);
    ++pages;
    listener.opened.clear();
    auto w = open("this://app/" + page);
    if (!listener.opened.empty()) registered[page] = listener.opened[0].first;
    w->setState(uie::WindowState::Closed);
  }
  EXPECT_GT(pages, 2u);
  for (const auto& [page, name] : registered)
    EXPECT_TRUE(table.count(name)) << page << " registers as \"" << name << "\", a name the table lacks";
  EXPECT_EQ(registered["MainWindow.html"], n.main);
  EXPECT_EQ(registered["ProxyWindow.html"], n.mainProxy);
}

TEST_F(UIWindowTest, WithoutAControllerPagesStillOpenAndClose) {
  UIWindowsController::setCurrent({});
  auto w = open("this://app/MainWindow.html");
  w->setState(uie::WindowState::Closed);
  EXPECT_TRUE(listener.opened.empty());
}

}  // namespace
