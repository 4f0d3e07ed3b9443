// Cobranding against the local service: a brand's data from the
// configuration service and its package from the storage, through the real
// remote-file manager, into a temporary data folder.
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "async/WaitForTask.h"
#include "localservice/LocalServiceTest.h"
#include "preferences/Preferences.h"
#include "remotefile/RemoteFileManager.h"
#include "screen/CobrandController.h"
#include "ui/UIEvents.h"

namespace {

namespace fs = std::filesystem;

bool logged(qrv_test::ScopedCapture& log, const std::string& text) {
  for (const std::string& line : log->messages())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class CobrandServiceTest : public Testing::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    // A clock that runs in real time from past the list's last pass, which
    // a test before may have left on a fake clock far ahead (those step it
    // by 10^9 ms a test).
    const async::TickMs start = async::now() + 1'000'000'000'000;
    const auto began = std::chrono::steady_clock::now();
    previousClock = async::setClock([start, began] {
      return start + static_cast<async::TickMs>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - began)
                                                    .count());
    });
    std::string made = (fs::temp_directory_path() / "qrv_cobrand_XXXXXX").string();
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    data = made;
    files = std::make_shared<RemoteFile::RemoteFileManager>();
    files->setDataFolder(data / "files");
    files->setUseStorageClient(false);
    files->setFoldersSink([](const RemoteFile::DataFolders&) {});
    boost::signals2::scoped_connection quit = files->foldersReady.connect([] { Application::postQuitMessage(0); });
    files->start();
    Application::runMessageLoop();
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value&) { events.push_back(name); });
  }
  void TearDown() override {
    Controllers::setUIEventSink(nullptr);
    files->stop();
    files.reset();
    fs::remove_all(data);
    async::setClock(previousClock);
    LocalServiceTest::TearDown();
  }

  Screen::CobrandEnvironment environment() {
    Screen::CobrandEnvironment e;
    e.files = [this] { return files.get(); };
    e.preferences = [this] { return &preferences; };
    e.savePreferences = [this] { ++saves; };
    e.dataFolder = [this] { return data; };
    e.configServerUrl = [this] { return service.configUrl(); };
    return e;
  }

  // A controller on this test's folder, as the next start-up makes it.
  std::shared_ptr<Screen::CobrandController> controller() {
    return std::make_shared<Screen::CobrandController>(environment());
  }

  // Runs the UI thread until the task has finished and its completion has run.
  void finish(const std::shared_ptr<Screen::TaskGetCobrandData>& task) {
    ASSERT_TRUE(task);
    async::waitFor([task] { return task->isFinished(); }, [] { Application::postQuitMessage(0); });
    Application::runMessageLoop();
  }

  fs::path styleOf(const std::string& brand) const { return data / "resources" / "cobrand" / brand / "style.css"; }

  Application::MessageWindow window;
  std::function<async::TickMs()> previousClock;
  fs::path data;
  std::shared_ptr<RemoteFile::RemoteFileManager> files;
  Controllers::Preferences preferences;
  int saves = 0;
  std::vector<std::string> events;
};

TEST_F(CobrandServiceTest, APackageIsFetchedOnceAndAgainWhenItsFolderOrVersionChanges) {
  preferences.general.cobrand = "acme";
  {
    qrv_test::ScopedCapture log;
    auto cobrand = controller();
    cobrand->start(preferences.general.cobrand);
    finish(cobrand->lastTask());
    EXPECT_EQ(cobrand->style(), styleOf("acme").string());
    EXPECT_EQ(events, std::vector<std::string>{"cobrand-style-change"});
    EXPECT_TRUE(logged(log, "[cobrand] task end, resource ready 1"));
    EXPECT_TRUE(fs::exists(styleOf("acme").parent_path() / "banner.png"));
    // The downloaded package is gone once unpacked.
    EXPECT_FALSE(fs::exists(data / "cobrand-acme.zip"));
    EXPECT_EQ(saves, 1);
    const Controllers::Preferences::Cobrand& stored = preferences.cobrand;
    EXPECT_EQ(stored.id, "acme-1");
    EXPECT_EQ(stored.version, "1");
    EXPECT_EQ(stored.title, "Acme Partners");
    EXPECT_EQ(stored.web_site, "https://acme.example.test/");
    EXPECT_TRUE(stored.login);
    EXPECT_FALSE(stored.sso);
  }

  // The next start-up finds the same id and version and the unpacked sheet.
  {
    qrv_test::ScopedCapture log;
    const auto written = fs::last_write_time(styleOf("acme"));
    auto cobrand = controller();
    cobrand->start("acme");
    finish(cobrand->lastTask());
    EXPECT_TRUE(logged(log, "[cobrand] use local resourses "));
    EXPECT_FALSE(logged(log, "[cobrand] task end"));
    // Its last request was the brand's data: no package was asked for.
    EXPECT_NE(cobrand->lastTask()->request->url.find("/cobrand?cobrand=acme"), std::string::npos);
    EXPECT_TRUE(cobrand->lastTask()->packagePath.empty());
    EXPECT_EQ(cobrand->style(), styleOf("acme").string());
    EXPECT_EQ(fs::last_write_time(styleOf("acme")), written);
    EXPECT_EQ(saves, 1);
  }

  // A deleted folder, then a raised version, each fetch the package again.
  fs::remove_all(styleOf("acme").parent_path());
  for (const char* version : {"1", "2"}) {
    SCOPED_TRACE(version);
    if (std::string(version) == "2") {
      ASSERT_EQ(service.admin(Testing::LocalService::portOf(service.configUrl()), "POST",
                              "/_admin/config/cobrand/version", R"({"brand": "acme"})").status, 200);
    }
    qrv_test::ScopedCapture log;
    auto cobrand = controller();
    cobrand->start("acme");
    finish(cobrand->lastTask());
    EXPECT_TRUE(logged(log, "[cobrand] task end, resource ready 1"));
    EXPECT_EQ(preferences.cobrand.version, version);
    EXPECT_TRUE(fs::exists(styleOf("acme")));
  }
}

TEST_F(CobrandServiceTest, BrandsThatGiveNoStyleSheetLeaveTheStyleAsItWas) {
  // brand, log line, whether the brand's data reached the preferences
  const struct {
    std::string brand;
    std::string log;
    bool stored;
  } cases[] = {
      {"other", "[cobrand] parse answer failed ", false},
      {"nostyle", "[cobrand] task end, resource ready 0", true},
      {"broken", "[cobrand] package unzip failed", true},
      // A brand names a folder of its own: nothing else reaches the request.
      {"..", "[cobrand] initial request failed with brand ..", false},
      {"a/../../b", "[cobrand] initial request failed with brand a/../../b", false},
      {"acme&cobrand=x", "[cobrand] initial request failed with brand acme&cobrand=x", false},
      {"", "[cobrand] initial request failed with brand ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.brand);
    preferences = Controllers::Preferences();
    events.clear();
    qrv_test::ScopedCapture log;
    auto cobrand = controller();
    cobrand->setBrand(c.brand);
    cobrand->start();
    finish(cobrand->lastTask());
    EXPECT_TRUE(logged(log, c.log));
    EXPECT_EQ(cobrand->style(), "");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(preferences.general.cobrand, c.stored ? c.brand : "");
  }
  EXPECT_FALSE(fs::exists(data / "resources" / "cobrand" / "b"));
  EXPECT_FALSE(fs::exists(data / "cobrand-broken.zip"));
}

TEST_F(CobrandServiceTest, AVersionWhosePackageFailedIsFetchedAgainAtTheNextStart) {
  // An earlier version's sheet is in the brand's folder; this version's
  // package cannot be unpacked.
  fs::create_directories(styleOf("broken").parent_path());
  std::ofstream(styleOf("broken")) << "body { color: red; }\n";
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    qrv_test::ScopedCapture log;
    auto cobrand = controller();
    cobrand->start("broken");
    finish(cobrand->lastTask());
    EXPECT_TRUE(logged(log, "[cobrand] package unzip failed"));
    EXPECT_FALSE(logged(log, "[cobrand] use local resourses"));
    EXPECT_EQ(preferences.cobrand.id, "broken-1");
    EXPECT_EQ(preferences.cobrand.version, "");
  }
}

TEST_F(CobrandServiceTest, ANumericIdIsStoredAsItsDecimalText) {
  auto cobrand = controller();
  cobrand->start("numbered");
  finish(cobrand->lastTask());
  EXPECT_EQ(preferences.cobrand.id, "42");
  EXPECT_EQ(preferences.cobrand.version, "7");
  EXPECT_TRUE(preferences.cobrand.sso);
  EXPECT_EQ(preferences.cobrand.web_site, "");
  EXPECT_EQ(cobrand->style(), styleOf("numbered").string());
}

TEST_F(CobrandServiceTest, AStartWhileATaskRunsWaitsForIt) {
  qrv_test::ScopedCapture log;
  auto cobrand = controller();
  cobrand->start("acme");
  auto first = cobrand->lastTask();
  cobrand->start();
  auto second = cobrand->lastTask();
  ASSERT_NE(first, second);
  // On no pass before the first has finished has the second made a request.
  bool overlapped = false;
  async::waitFor(
      [&] {
        overlapped = overlapped || (!first->isFinished() && second->request);
        return first->isFinished();
      },
      [] { Application::postQuitMessage(0); });
  Application::runMessageLoop();
  EXPECT_FALSE(overlapped);
  finish(second);
  EXPECT_TRUE(first->ready);
  EXPECT_TRUE(second->ready);
  EXPECT_TRUE(logged(log, "[cobrand] use local resourses "));
  EXPECT_EQ(events, (std::vector<std::string>{"cobrand-style-change", "cobrand-style-change"}));
}

TEST_F(CobrandServiceTest, TheRepliesStepTheTaskWithoutWaitingForTheTaskList) {
  // A clock that stands still: no pass of the task list becomes due, so
  // only the start and the two replies can move the task on.
  const async::TickMs frozen = async::now();
  async::setClock([frozen] { return frozen; });
  bool styled = false;
  Controllers::setUIEventSink([&styled](const std::string& name, const uie::Value&) {
    styled = styled || name == "cobrand-style-change";
    Application::postQuitMessage(0);
  });
  // Should the task wait for a pass after all, the loop ends here instead
  // of never.
  guint guard = g_timeout_add_seconds(
      60, [](gpointer) -> gboolean {
        Application::postQuitMessage(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  auto cobrand = controller();
  cobrand->start("acme");
  Application::runMessageLoop();
  if (styled) g_source_remove(guard);
  EXPECT_TRUE(styled);
  EXPECT_TRUE(cobrand->lastTask()->isFinished());
  EXPECT_EQ(cobrand->style(), styleOf("acme").string());
}

TEST_F(CobrandServiceTest, AnEmptyBrandAtStartUpMakesNoTask) {
  auto cobrand = controller();
  cobrand->start(std::string());
  EXPECT_FALSE(cobrand->lastTask());
  EXPECT_EQ(cobrand->style(), "");
}

}  // namespace
