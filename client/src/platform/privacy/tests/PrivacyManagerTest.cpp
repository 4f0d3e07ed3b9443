#include "platform/privacy/PrivacyManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <boost/locale/generator.hpp>
#include <filesystem>
#include <locale>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "qrv_test/PulseDaemon.h"
#include "i18n/I18nController.h"
#include "screen/ModalBox.h"

namespace {

using qrv_test::PulseDaemon;

class PrivacyManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("qrv-privacy-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    hooks.videoFolder = folder.string();
    hooks.showBox = [this](const PrivacyManager::AccessBox& box) {
      boxes.push_back(Screen::makeKindBox(box.message, box.title, box.kind, box.answer));
    };
    hooks.restart = [this] { ++restarts; };
    PrivacyManager::setTestHooks(hooks);
  }
  void TearDown() override {
    PrivacyManager::resetTestHooks();
    std::filesystem::remove_all(folder);
  }
  void apply() { PrivacyManager::setTestHooks(hooks); }
  // A node named like a camera that is none: it opens, but the capability
  // query fails, as a camera the program may not use does.
  void addBrokenCamera() { std::ofstream(folder / "video0") << "x"; }

  std::filesystem::path folder;
  PrivacyManager::TestHooks hooks;
  std::vector<Screen::ModalBox> boxes;
  int restarts = 0;
  qrv_test::ScopedCapture log;
};

// The microphone counts as refused only when the sound server says so; a
// missing server or microphone is no refusal.
TEST_F(PrivacyManagerTest, MicrophoneProbeAgainstRealServers) {
  struct Row {
    const char* label;
    std::vector<PulseDaemon::Sink> sinks;
    bool anonymous;  // false: the server refuses this client
    bool expected;
    const char* logStart;  // a line that must appear, or nullptr
  };
  const std::vector<Row> rows = {
      {"microphone present", {{"headset", "Headset"}}, true, true, nullptr},
      {"no microphone", {}, true, true, "Failed to find the default recording device ("},
      {"refused", {{"headset", "Headset"}}, false, false, nullptr},
  };
  for (const Row& row : rows) {
    PulseDaemon daemon(row.sinks, 0, row.anonymous);
    ASSERT_EQ(daemon.error(), "") << row.label;
    EXPECT_EQ(PrivacyManager::isMicrophoneAccessible(), row.expected) << row.label;
    if (row.logStart) {
      bool found = false;
      for (const auto& m : log->messages()) found |= m.rfind(row.logStart, 0) == 0;
      EXPECT_TRUE(found) << row.label;
    }
  }
  // No server at all.
  ::setenv("PULSE_SERVER", ("unix:" + (folder / "none").string()).c_str(), 1);
  EXPECT_TRUE(PrivacyManager::isMicrophoneAccessible());
  ::unsetenv("PULSE_SERVER");
  bool logged = false;
  for (const auto& m : log->messages()) logged |= m.rfind("No sound server to check the microphone with (", 0) == 0;
  EXPECT_TRUE(logged);
}

// What checkAccess answers, calls back and shows for each kind and situation.
TEST_F(PrivacyManagerTest, CheckAccessTable) {
  struct Row {
    const char* label;
    int32_t kind;
    bool denyMicrophone;
    bool denyCamera;
    bool brokenCamera;
    bool prompt;
    bool expected;
    std::optional<bool> callback;  // nullopt: not called
    const char* boxTitle;          // nullptr: no box
  };
  const std::vector<Row> rows = {
      {"microphone refused, prompt", 1, true, false, false, true, false, false, "Enable Audio"},
      {"microphone refused, no prompt", 1, true, false, false, false, false, false, nullptr},
      {"microphone allowed", 1, false, false, false, true, true, true, nullptr},
      {"camera refused", 2, false, true, false, true, false, false, "Enable Video"},
      {"camera that does not open", 2, false, false, true, true, false, false, "Enable Video"},
      {"no camera at all", 2, false, false, false, true, false, false, nullptr},
      {"screen", 3, true, true, false, true, true, std::nullopt, nullptr},
      {"unknown kind", 7, true, true, false, true, true, std::nullopt, nullptr},
  };
  PulseDaemon daemon({{"headset", "Headset"}}, 0);
  ASSERT_EQ(daemon.error(), "");
  for (const Row& row : rows) {
    std::filesystem::remove(folder / "video0");
    if (row.brokenCamera) addBrokenCamera();
    hooks.denyMicrophone = row.denyMicrophone;
    hooks.denyCamera = row.denyCamera;
    apply();
    boxes.clear();
    std::optional<bool> called;
    bool answer = PrivacyManager::checkAccess(row.kind, row.prompt, [&](bool v) { called = v; });
    EXPECT_EQ(answer, row.expected) << row.label;
    EXPECT_EQ(called, row.callback) << row.label;
    if (row.boxTitle) {
      ASSERT_EQ(boxes.size(), 1u) << row.label;
      EXPECT_EQ(boxes[0].title, row.boxTitle) << row.label;
      EXPECT_EQ(boxes[0].commonBoxType, Screen::CommonBoxType::restart_application) << row.label;
    } else {
      EXPECT_TRUE(boxes.empty()) << row.label;
    }
  }
  // Without a callback the answer is still given.
  hooks.denyMicrophone = true;
  apply();
  EXPECT_FALSE(PrivacyManager::requestAccess(PrivacyManager::kMicrophone, false, nullptr));
}

TEST_F(PrivacyManagerTest, OnlyTheRestartAnswerRestarts) {
  hooks.denyCamera = true;
  apply();
  EXPECT_FALSE(PrivacyManager::hasVideoAccess());
  PrivacyManager::checkAccess(PrivacyManager::kCamera, true, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  for (const char* answer : {"cancel", "ok", ""}) boxes[0].answer(answer);
  EXPECT_EQ(restarts, 0);
  boxes[0].answer("restart_application");
  EXPECT_EQ(restarts, 1);
}

// The box texts are catalogue ids; the English catalogue words them for this
// system.
TEST_F(PrivacyManagerTest, EnglishBoxTextsSpeakOfThisSystem) {
  I18n::setCatalogFolder(QRV_CATALOG_DIR);
  boost::locale::generator generator;
  std::locale::global(I18n::withCatalog(generator("en.UTF-8"), "en", [](const std::string& file,
                                                                         const std::string& encoding) {
    auto bytes = I18n::loadCatalog(file, encoding);
    return bytes ? std::move(*bytes) : std::vector<char>();
  }));
  hooks.denyMicrophone = true;
  hooks.denyCamera = true;
  apply();
  PrivacyManager::checkAccess(PrivacyManager::kMicrophone, true, nullptr);
  PrivacyManager::checkAccess(PrivacyManager::kCamera, true, nullptr);
  std::locale::global(std::locale::classic());
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.message.find("Windows"), std::string::npos) << box.message;
    EXPECT_NE(box.message.find("restart the application"), std::string::npos) << box.message;
  }
}

}  // namespace
