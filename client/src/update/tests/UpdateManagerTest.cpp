/*
 * Drives an UpdateManager through whole checks and installs against a local service, with a
 * recording installer in place of the platform's and a temporary data folder. A test scripts the
 * check's reply with verdict, starts the work and runs the UI loop with runUntil until a signal or
 * callback reports progress, then looks at flags, files, launches or the queries the service
 * logged. The signals and callbacks connected in SetUp just update counters in the fixture, so a
 * test that runs several rounds has to reset them itself.
 */
#include "update/UpdateManager.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "RequestTestSupport.h"
#include "UpdateTestSupport.h"
#include "application/MessageWindow.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "localservice/LocalServiceTest.h"

namespace update_manager_test {

namespace fs = std::filesystem;
using Update::UpdateManager;
using LaunchParameters = Update::Platform::Installer::LaunchParameters;

using FakePlatform = update_test::RecordingInstaller;

class UpdateManagerTest : public update_test::UpdateServiceTest {
 protected:
  void SetUp() override {
    UpdateServiceTest::SetUp();
    makeFolder("qrv-update-");
    manager = std::make_shared<UpdateManager>();
    manager->setWebConfigEnvironment({service.configUrl(), {6, 1, 0}, {5, 4, 3}});
    manager->setDataFolder(folder);
    manager->setPlatformInstaller(platform);
    UpdateManager::Neighbours neighbours;
    // Reads the member at each call, so a test can assign settings after SetUp and the manager
    // gets the new values when it next asks.
    neighbours.settingsSource = [this] { return settings; };
    neighbours.closeApplication = [this] { ++closes; };
    manager->setNeighbours(std::move(neighbours));
    manager->init();
    manager->checkStarted.connect([this] { ++checks; });
    manager->checkFinished.connect([this](bool ok) { finished.push_back(ok); });
    // The digest is kept because verdict puts it in the package's hash, so the file has to be
    // served before the first verdict.
    setupMd5 = serve("setup.bin", "the installer");
    // The doubled backslashes reach the service as JSON escapes and decode to line breaks, which
    // puts the version heading on a line of its own.
    serve("changelog.txt", "#### Version 9.9.9\\nnotes\\n");
  }
  void TearDown() override {
    // The manager is stopped and released first, while its data folder still exists; the base
    // TearDown deletes that folder.
    manager->stop();
    manager.reset();
    UpdateServiceTest::TearDown();
  }

  Testing::LocalService::Reply admin(const std::string& path, const std::string& body) {
    return service.admin(Testing::LocalService::portOf(service.configUrl()), path.empty() ? "GET" : "POST",
                         path, body);
  }
  std::string serve(const std::string& name, const std::string& text) {
    return serveFile(name, R"("text": ")" + text + R"(")");
  }
  void verdict(const std::string& action) {
    const std::string updates = service.configUrl() + "/updates";
    answerCheck(R"("action": ")" + action + R"(", "changelog_dir": ")" + updates +
                R"(", "package": {"installer": "setup.bin", "installer_url": ")" + updates +
                R"(/setup.bin", "hash": ")" + setupMd5 + R"(", "version": "9.9.9"})");
  }
  std::string queries() {
    return service.admin(Testing::LocalService::portOf(service.configUrl()), "GET", "/_admin/config/queries").body;
  }

  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  std::shared_ptr<UpdateManager> manager;
  UpdateManager::Settings settings{false, 0, ""};
  std::string setupMd5;
  int checks = 0;
  int closes = 0;
  std::vector<bool> finished;
};

TEST_F(UpdateManagerTest, VerdictsDecideWhatIsFetched) {
  // The present flags set up the disk before the check, and the fetches flags say which downloads
  // its end must start.
  struct Case {
    const char* label;
    const char* action;
    bool installerPresent;
    bool changelogPresent;
    bool fetchesChangelog;
    bool fetchesInstaller;
  } cases[] = {
      {"offered: the notes only", "update_available", false, true, true, false},
      {"required: both", "update", false, true, true, true},
      {"required, the file with its digest is there", "update", true, true, true, false},
      {"no verdict, notes cached", "none", false, true, false, false},
      {"no verdict, no notes cached", "none", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    verdict(c.action);
    // The "required: both" row leaves a downloaded installer behind, and fetched notes stay
    // cached, so each row starts by clearing both.
    fs::remove_all(folder / "downloaded");
    fs::remove(manager->changelogPath());
    if (c.installerPresent) {
      fs::create_directories(folder / "downloaded");
      // Same bytes as the served file, so its MD5 equals the hash in the verdict and no download
      // is due.
      std::ofstream(folder / "downloaded" / "setup.bin") << "the installer";
    }
    if (c.changelogPresent) std::ofstream(manager->changelogPath()) << "old";
    finished.clear();
    manager->checkUpdate("check_update");
    ASSERT_TRUE(runUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, std::vector<bool>{true});
    // Both flags are read before the loop is run again, while the downloads started by the check
    // are still under way.
    EXPECT_EQ(manager->changelog()->busy, c.fetchesChangelog);
    EXPECT_EQ(manager->programInstaller()->loading, c.fetchesInstaller);
    // Waits for the downloads to end, so that none writes into the folder while the next row
    // clears it.
    ASSERT_TRUE(runUntil([&] { return !manager->changelog()->busy && !manager->programInstaller()->loading; }));
    if (c.fetchesInstaller) {
      EXPECT_EQ(Update::md5OfFile(folder / "downloaded" / "setup.bin"), setupMd5);
    }
    if (c.fetchesChangelog) {
      EXPECT_EQ(manager->changelog()->versionSection("9.9.9"), "\nnotes\n");
    }
    EXPECT_TRUE(platform->launches.empty()) << "nothing is launched by a check";
  }
}

TEST_F(UpdateManagerTest, TheMarkerFileDisablesUpdatesWhileItExists) {
  // The same manager sees the file appear and then vanish, which shows that its presence is looked
  // up again and not remembered.
  for (bool marker : {true, false}) {
    if (marker) std::ofstream(folder / "disable_update") << "";
    else fs::remove(folder / "disable_update");
    EXPECT_EQ(manager->isDisableUpdate(), marker);
    finished.clear();
    manager->checkUpdate("check_update");
    ASSERT_TRUE(runUntil([&] { return !finished.empty(); }));
  }
  const std::string q = queries();
  // The opening bracket ties this match to the first query in the list; the separator in the next
  // one ties it to a later query, which must begin with system_version and so lacks the disable
  // flag.
  EXPECT_NE(q.find(R"(["disable_update=1&system_version=)"), std::string::npos) << q;
  EXPECT_NE(q.find(R"(", "system_version=)"), std::string::npos) << q;
}

TEST_F(UpdateManagerTest, InstallUpdateLaunchesWithTheArgumentsThenCloses) {
  verdict("update");
  Update::WebConfig::Data config;
  config.package.installer = "setup.bin";
  config.package.installer_url = service.configUrl() + "/updates/setup.bin";
  config.package.hash = setupMd5;
  int launching = 0;
  manager->installerLaunching.connect([&] { ++launching; });
  manager->installUpdate({"--restart"}, config);
  // The installer still has to be downloaded, so the call returns with the launch only pending.
  EXPECT_TRUE(manager->launchPending);
  // Closing is the last step, so once it is counted the launch must already be recorded.
  ASSERT_TRUE(runUntil([&] { return closes == 1; }));
  ASSERT_EQ(platform->launches.size(), 1u);
  // The caller's arguments come first and the manager adds its own after them.
  EXPECT_EQ(platform->launches[0].args, (std::vector<std::string>{"--restart", "-u 10"}));
  EXPECT_EQ(platform->launches[0].fileName, "setup.bin");
  EXPECT_FALSE(manager->launchPending);
  EXPECT_EQ(launching, 2);  // asked, then the checked file handed over
}

TEST_F(UpdateManagerTest, ChecksAtStartAndEveryInterval) {
  // Static so that the lambda can read it without a capture; the time moves only where the test
  // adds to it.
  static async::TickMs fake = 1000000;
  auto realClock = async::setClock([] { return fake; });
  struct Case {
    bool onStart;
    uint32_t interval;
    int atStart;
    int afterInterval;
  } cases[] = {{true, 3600000, 1, 2}, {false, 3600000, 0, 1}, {false, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.onStart) + " " + std::to_string(c.interval));
    // Gives each row a new manager. The calls stay balanced with the framework's own: the first
    // TearDown ends its SetUp, and its TearDown ends the last SetUp here. The counters survive
    // this, hence the resets below.
    TearDown();
    SetUp();
    checks = 0;
    finished.clear();
    settings = {c.onStart, c.interval, ""};
    manager->start();
    EXPECT_EQ(checks, c.atStart);
    ASSERT_TRUE(runUntil([&] { return finished.size() == static_cast<size_t>(c.atStart); }));
    fake += 120;  // the periodic task's first pass sets its deadline
    async::task_list::global().step();
    // Brings the clock to 3599000 ms after the start, one second short of the interval; the
    // repeated steps must not start a check.
    fake += 3599000 - 120;
    for (int i = 0; i < 3; ++i) async::task_list::global().step();
    EXPECT_EQ(checks, c.atStart) << "not before the interval";
    fake += 1000;
    // The passes run at 3600120, 3600240 and 3600360 ms after the start. The deadline was set 120
    // ms in, so the clock has to go past the bare interval before the check is due.
    for (int i = 0; i < 3; ++i) {
      fake += 120;
      async::task_list::global().step();
    }
    EXPECT_EQ(checks, c.afterInterval);
    // Lets the check begun by the interval end before the next row tears the manager down.
    ASSERT_TRUE(runUntil([&] { return !manager->webConfig()->inFlight; }));
  }
  async::setClock(realClock);
}

}  // namespace update_manager_test
