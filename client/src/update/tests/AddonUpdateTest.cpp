// The update manager's side of the video-effects add-on: which installer the
// recorded versions ask for, where the pictures come from, and a forced
// installation against the local service with the stand-in installer.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "UpdateTestSupport.h"
#include "application/MessageWindow.h"
#include "async/TaskList.h"
#include "localservice/LocalServiceTest.h"
#include "update/UpdateManager.h"
#include "utils/ZipLib.h"

namespace addon_update_test {

namespace fs = std::filesystem;
using Update::UpdateManager;
using LaunchParameters = Update::Platform::Installer::LaunchParameters;

using update_test::base64;
using update_test::logged;
using update_test::readAll;
using FakePlatform = update_test::RecordingInstaller;

// An add-on installer that ends at once with the scripted outcome, and
// records when it ran against the program's hand-overs.
class FakeAddonPlatform : public Update::Platform::Installer {
 public:
  explicit FakeAddonPlatform(std::vector<std::string>& order) : order_(order) {}
  bool launch(const LaunchParameters&) override {
    order_.push_back("addon");
    finished(outcome);
    return true;
  }
  bool outcome = true;

 private:
  std::vector<std::string>& order_;
};

class AddonUpdate : public update_test::UpdateServiceTest {
 protected:
  void SetUp() override {
    UpdateServiceTest::SetUp();
    makeFolder("qrv-addon-");
    makeManager(nullptr);
  }
  void TearDown() override {
    manager->stop();
    manager.reset();
    ::unsetenv("QRV_STANDIN_MARKER");
    ::unsetenv("QRV_STANDIN_PROGRAM");
    ::unsetenv("QRV_STANDIN_EXIT");
    UpdateServiceTest::TearDown();
  }
  void makeManager(std::shared_ptr<Update::Platform::Installer> addonPlatform) {
    if (manager) manager->stop();
    manager = std::make_shared<UpdateManager>();
    manager->setWebConfigEnvironment({service.configUrl(), {6, 1, 0}, {5, 4, 3}});
    manager->setDataFolder(folder);
    manager->setPlatformInstaller(platform);
    if (addonPlatform) manager->setAddonPlatformInstaller(std::move(addonPlatform));
    UpdateManager::Neighbours neighbours;
    neighbours.settingsSource = [] { return UpdateManager::Settings{false, 0, ""}; };
    neighbours.closeApplication = [this] { order.push_back("close"); };
    neighbours.addonRecord = {[this] { return installed; }, [this] { return downloaded; },
                              [this](const std::string& v) { installed = v; },
                              [this](const std::string& v) {
                                downloaded = v;
                                ++saves;
                              }};
    manager->setNeighbours(std::move(neighbours));
    manager->init();
    manager->checkFinished.connect([this](bool ok) { finished.push_back(ok); });
    manager->addonInstalled.connect([this](bool ok) { addonResults.push_back(ok); });
  }

  // Serves a file under /updates/ and answers its MD5.
  std::string serve(const std::string& name, const std::string& bytes) {
    return serveFile(name, R"("base64": ")" + base64(bytes) + R"(")");
  }
  // The check's reply: no verdict, and the add-on entry as given (JSON
  // members, without braces).
  void configure(const std::string& addonMembers) {
    answerCheck(R"("action": "none", "changelog_dir": ")" + updatesUrl() + R"(", "addons": [{)" + addonMembers +
                "}]");
  }
  void check() {
    finished.clear();
    manager->checkUpdate("check_update");
    ASSERT_TRUE(runUntil([&] { return !finished.empty(); }));
    ASSERT_TRUE(runUntil([&] {
      return !manager->changelog()->busy && !manager->addonInstaller()->loading &&
             !manager->imagesInstaller()->loading;
    }));
  }
  // The add-on entry of the configuration, set directly.
  void announce(const std::string& version, const std::string& force) {
    Update::WebConfig::Addon addon;
    addon.id = "video_effects";
    addon.installer = "vfx-setup.bin";
    addon.version_value = version;
    addon.version_force = force;
    manager->webConfig()->data.addons = {addon};
  }
  void placeProgram() {
    fs::create_directories(manager->addonFolder());
    std::ofstream(manager->addonFolder() / "bg_mask") << "bg";
  }

  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  std::shared_ptr<UpdateManager> manager;
  std::string installed, downloaded;
  int saves = 0;
  std::vector<bool> finished;
  std::vector<bool> addonResults;
  std::vector<std::string> order;
};

TEST_F(AddonUpdate, RulesFollowTheRecordedVersions) {
  struct Case {
    const char* label;
    const char* announced;
    const char* force;
    const char* installedVersion;
    bool program;  // bg_mask in the add-on folder
    const char* downloadedVersion;
    bool fileDownloaded;
    bool download2, install2, download0, install0;
  } cases[] = {
      {"same version but the build, not forced", "2.3.4", "false", "2.3.1", true, "2.3.1", false, false, true, false,
       false},
      {"same version but the build, forced", "2.3.4", "true", "2.3.1", true, "2.3.1", false, true, true, false, false},
      {"current", "2.3.4", "false", "2.3.4", true, "2.3.4", false, false, false, false, false},
      {"nothing downloaded counts as 0.0.0", "1.0.0", "false", "1.0.0", true, "", false, true, false, false, false},
      {"fresh client: nothing installed", "1.0.0", "false", "", false, "", false, false, false, true, true},
      {"a version without its program", "1.0.0", "false", "1.0.0", false, "", false, false, false, true, true},
      {"an installer downloaded, not installed", "1.2.0", "false", "", false, "1.1.0", true, true, false, false, true},
      {"an unparsable version reads 0.0.0", "version", "false", "x.y", true, "", false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    announce(c.announced, c.force);
    installed = c.installedVersion;
    downloaded = c.downloadedVersion;
    fs::remove_all(manager->addonFolder());
    fs::remove_all(manager->downloadFolder());
    if (c.program) placeProgram();
    manager->addonInstaller()->folder = manager->downloadFolder();
    manager->addonInstaller()->fileName = "vfx-setup.bin";
    if (c.fileDownloaded) {
      fs::create_directories(manager->downloadFolder());
      std::ofstream(manager->downloadFolder() / "vfx-setup.bin") << "setup";
    }
    EXPECT_EQ(manager->isAddonRequired(true, 2), c.download2);
    EXPECT_EQ(manager->isAddonRequired(false, 2), c.install2);
    EXPECT_EQ(manager->isAddonRequired(true, 0), c.download0);
    EXPECT_EQ(manager->isAddonRequired(false, 0), c.install0);
  }

  qrv_test::ScopedCapture log;
  manager->webConfig()->data.addons.clear();
  EXPECT_FALSE(manager->isAddonRequired(true, 0));
  EXPECT_FALSE(manager->launchAddonInstaller(0, false, {}));
  EXPECT_TRUE(logged(log, "[addon][update] no addon data in config"));
}

TEST_F(AddonUpdate, OnlyALowerCaseJpgCountsAsAPicture) {
  struct Case {
    const char* label;
    std::vector<const char*> files;
    bool folderItself;
    bool needed;
  } cases[] = {
      {"no folder", {}, false, true},
      {"an empty folder", {}, true, true},
      {"capitals", {"beach.JPG"}, true, true},
      {"another kind", {"beach.png", "jpg"}, true, true},
      {"a picture", {"beach.png", "beach.jpg"}, true, false},
      {"a folder named like one", {"sub.jpg/"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(manager->picturesFolder());
    if (c.folderItself) fs::create_directories(manager->picturesFolder());
    for (const std::string name : c.files) {
      if (name.back() == '/') fs::create_directories(manager->picturesFolder() / name);
      else std::ofstream(manager->picturesFolder() / name) << "x";
    }
    EXPECT_EQ(manager->needsBackgroundImages(), c.needed);
  }
}

TEST_F(AddonUpdate, PicturesAreUnpackedOnlyWithTheirDigest) {
  const fs::path source = folder / "pictures-source";
  fs::create_directories(source);
  std::ofstream(source / "beach.jpg") << "a beach";
  ASSERT_TRUE(ZipLib::createPackage(source, folder / "made.zip"));
  const std::string zip = readAll(folder / "made.zip");
  const std::string md5 = serve("vb_images.zip", zip);
  struct Case {
    const char* label;
    std::string digest;  // the "images_hash" key; empty for none
    bool unpacked;
  } cases[] = {{"with its digest", md5, true},
               {"a digest that does not match", std::string(32, '0'), false},
               {"no digest, over http", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(manager->picturesFolder());
    configure(R"("id": "video_effects", "images": ")" + updatesUrl() + R"(vb_images.zip")" +
              (c.digest.empty() ? std::string() : R"(, "images_hash": ")" + c.digest + "\"") +
              R"(, "version": {"value": "1.0.0", "force": "false"})");
    qrv_test::ScopedCapture log;
    check();
    EXPECT_EQ(readAll(manager->picturesFolder() / "beach.jpg"), c.unpacked ? "a beach" : "");
    EXPECT_FALSE(fs::exists(manager->downloadFolder() / "vb_images.zip")) << "the archive is deleted";
    if (!c.digest.empty() && !c.unpacked) {
      EXPECT_TRUE(logged(log, "[installer] Invalid MD5 hash - given: " + c.digest + " actual: " + md5));
    }
  }
  // With a picture there nothing is fetched again.
  check();
  EXPECT_TRUE(manager->imagesInstaller()->currentRequest.get() == nullptr ||
              !manager->imagesInstaller()->loading);
}

TEST_F(AddonUpdate, AForcedInstallDownloadsChecksAndRunsTheInstaller) {
  const std::string installerScript = readAll(fs::path(QRV_STANDINS_DIR) / "qrv-installer-standin");
  ASSERT_FALSE(installerScript.empty());
  const std::string md5 = serve("vfx-setup.bin", installerScript);
  std::ofstream(folder / "program") << "the add-on";
  ::setenv("QRV_STANDIN_MARKER", (folder / "marker").c_str(), 1);
  ::setenv("QRV_STANDIN_PROGRAM", (folder / "program").c_str(), 1);
  struct Case {
    const char* label;
    std::string digest;
    const char* exitCode;
    bool runs;
    bool installs;
  } cases[] = {
      {"checked and succeeding", md5, "0", true, true},
      {"checked, the installer fails", md5, "3", true, false},
      {"a digest that does not match", std::string(32, 'f'), "0", false, false},
      {"no digest, over http", "", "0", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::setenv("QRV_STANDIN_EXIT", c.exitCode, 1);
    installed.clear();
    downloaded.clear();
    addonResults.clear();
    fs::remove(folder / "marker");
    fs::remove_all(manager->addonFolder());
    fs::remove_all(manager->downloadFolder());
    configure(R"("id": "video_effects", "installer": "vfx-setup.bin", "installer_url": ")" + updatesUrl() +
              R"(vfx-setup.bin")" + (c.digest.empty() ? std::string() : R"(, "hash": ")" + c.digest + "\"") +
              R"(, "version": {"value": "2.0.1", "force": "false"})");
    check();
    EXPECT_FALSE(manager->addonInstaller()->isDownloaded()) << "nothing is fetched while the add-on is absent";
    int failures = 0, refusals = 0;
    boost::signals2::scoped_connection failed =
        manager->addonInstaller()->launchFailed.connect([&] { ++failures; });
    // What the background choice learns of a refused installer.
    boost::signals2::scoped_connection refused = manager->addonVerificationFailed.connect([&] { ++refusals; });
    qrv_test::ScopedCapture log;
    manager->launchAddonInstaller(0, true, {});
    if (c.runs) {
      ASSERT_TRUE(runUntil([&] { return !addonResults.empty(); }));
      EXPECT_EQ(addonResults, std::vector<bool>{c.installs});
      EXPECT_EQ(readAll(folder / "marker"), "/S\n/D=" + manager->addonFolder().string() + "\n");
    } else {
      ASSERT_TRUE(runUntil([&] { return failures > 0; }));
      EXPECT_FALSE(fs::exists(folder / "marker")) << "never run";
      EXPECT_FALSE(fs::exists(manager->downloadFolder() / "vfx-setup.bin"));
      EXPECT_TRUE(addonResults.empty());
    }
    EXPECT_EQ(refusals, c.runs ? 0 : 1);
    // Recorded for every download that arrived, checked at the launch.
    EXPECT_EQ(downloaded, c.digest.empty() ? "" : "2.0.1");
    EXPECT_EQ(installed, c.installs ? "2.0.1" : "");
    EXPECT_EQ(manager->addonInstaller()->isInstalled(), c.installs);
    // The installer is deleted once it succeeded, kept after a failure.
    EXPECT_EQ(fs::exists(manager->downloadFolder() / "vfx-setup.bin"), c.runs && !c.installs);
  }
}

TEST_F(AddonUpdate, AnOutdatedAddonIsInstalledBeforeTheProgramUpdate) {
  for (bool addonOutcome : {true, false}) {
    SCOPED_TRACE(addonOutcome ? "the add-on installed" : "the add-on failed");
    auto addonPlatform = std::make_shared<FakeAddonPlatform>(order);
    addonPlatform->outcome = addonOutcome;
    makeManager(addonPlatform);
    order.clear();
    platform->launches.clear();
    // The add-on (1.0.0) is installed; 1.1.0 is announced and was downloaded.
    announce("1.1.0", "false");
    placeProgram();
    installed = "1.0.0";
    fs::create_directories(manager->downloadFolder());
    std::ofstream(manager->downloadFolder() / "vfx-setup.bin") << "add-on setup";
    std::ofstream(manager->downloadFolder() / "setup.bin") << "program setup";
    auto& addon = manager->webConfig()->data.addons[0];
    addon.hash = Update::md5OfFile(manager->downloadFolder() / "vfx-setup.bin");
    Update::WebConfig::Data config;
    config.package.installer = "setup.bin";
    config.package.hash = Update::md5OfFile(manager->downloadFolder() / "setup.bin");

    manager->installUpdate({"--restart"}, config);
    ASSERT_TRUE(runUntil([&] { return !order.empty() && order.back() == "close"; }));
    EXPECT_EQ(order, (std::vector<std::string>{"addon", "close"}));
    ASSERT_EQ(platform->launches.size(), 1u);
    EXPECT_EQ(platform->launches[0].args, (std::vector<std::string>{"--restart", "-u 10"}));
    EXPECT_EQ(installed, addonOutcome ? "1.1.0" : "1.0.0");
  }
}

TEST_F(AddonUpdate, AnAddonDownloadFollowsTheAnnouncedVersion) {
  const std::string md5 = serve("vfx-setup.bin", "new add-on setup");
  placeProgram();
  installed = "1.0.0";
  downloaded = "1.0.0";
  configure(R"("id": "video_effects", "installer": "vfx-setup.bin", "installer_url": ")" + updatesUrl() +
            R"(vfx-setup.bin", "hash": ")" + md5 + R"(", "version": {"value": "1.1.0", "force": "false"})");
  int downloads = 0;
  manager->addonDownloaded.connect([&](bool ok) { downloads += ok; });
  check();
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(downloaded, "1.1.0");
  EXPECT_EQ(saves, 1) << "saved at once";
  EXPECT_EQ(Update::md5OfFile(manager->downloadFolder() / "vfx-setup.bin"), md5);
  EXPECT_TRUE(platform->launches.empty()) << "nothing is launched by a check";
  check();
  EXPECT_EQ(downloads, 1) << "the same version is not fetched again";
}

}  // namespace addon_update_test
