// HOME and XDG_DATA_HOME pointed at a fresh folder for one test, so that the
// preferences file and its key live there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "preferences/Preferences.h"

namespace qrv_test {

// The environment belongs to the whole process, so the originals are recorded before they are
// changed and put back after each test. A derived fixture that overrides SetUp or TearDown has to
// call these versions too.
class PreferencesFixture : public testing::Test {
 protected:
  void SetUp() override {
    // Process 4242 gets qrv_prefs_4242_1 for its first test and qrv_prefs_4242_2 for its second.
    // The process id keeps test programs running side by side apart, and the counter separates
    // tests within one program.
    root = std::filesystem::temp_directory_path() /
           ("qrv_prefs_" + std::to_string(::getpid()) + "_" + std::to_string(++s_count));
    // Process ids are reused, so a run that died before TearDown may have left a folder of this
    // name.
    std::filesystem::remove_all(root);
    // Only "home" is made. The data folder stays absent, so a save has to cope with creating it.
    std::filesystem::create_directories(root / "home");
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      const char* value = std::getenv(name);
      // The text is copied because a later setenv may invalidate the pointer from getenv. nullopt
      // records a variable that was not set, which TearDown must unset rather than set to empty.
      m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : m_saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::filesystem::remove_all(root);
  }

  std::filesystem::path folder() const { return root / "data" / "QRV"; }
  std::filesystem::path file() const { return folder() / "QRV.json"; }
  std::filesystem::path keyFile() const { return folder() / "QRV.key"; }
  // Where earlier versions kept the key: beside the data folder.
  std::filesystem::path oldKeyFile() const { return root / "data" / "QRV.key"; }

  // A file that cannot be opened reads as "", the same as an empty one, so a test that cares about
  // the difference must check existence separately.
  std::string readFile(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces existing content. The temporary stream closes at the end of its statement, so the
  // bytes can be read back as soon as this returns.
  void writeFile(const std::filesystem::path& path, const std::string& content) const {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  std::filesystem::path root;

 private:
  static inline int s_count = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A record in which every field differs from its default.
inline Controllers::Preferences everyFieldSet() {
  Controllers::Preferences p;
  p.general = {true, "ann@example.com", "Ann \"Q\" Lee", true, "de", "normal", "acme"};
  p.personal_number = {"5551234", "0f8e5c6a-1b2c-4d3e-8f90-a1b2c3d4e5f6", "2026-01-02"};
  p.cobrand = {"https://acme.example", "7", "Acme", true, true, "acme-id"};
  // The secret texts are distinctive and repeated in the save test, which searches the raw file
  // for them; change both together.
  p.identity = {"AT-secret-access-0001", "RT-secret-refresh-0002", "3", "WS-secret-ws-0003",
                "sub-9", true};
  p.hostprofile = {"Ann", "Lee", "host@example.com"};
  p.presence.login = "ann.chat";
  p.presence.password = "PW-secret-chat-0004";
  p.presence.recording = {"https://rec.example/b", "https://rec.example/p"};
  p.presence.server = {"chat.example", 4433, "example", "wss://chat.example/x"};
  p.presence.load_config = false;
  p.presence.settings = {"Month", "First", false, "room-1", false, "chats", "/home/ann/dl", false};
  p.audio = {"Speakers", 80, "Mic \xE2\x80\x94 USB", 70, "Custom", 5, false, true, false};
  p.audio_method = {"pstn", true};
  p.video.device_id = "/dev/video2";
  p.video.disabled = true;
  p.video.effect.id = "blur";
  p.vb_addon = {"1.2", "1.3"};
  p.viewer_mode = "GV";
  p.connection = {1, "proxy.example", -1, "proxyuser", "PP-secret-proxy-0005"};
  p.screen_sharing = {"gdi", true, false, true};
  p.meetingId.last = "123456789";
  p.meetingId.history = {"123456789", "987654321", ""};
  p.phone = {"https://phone.example", "off", true};
  // 4294967295 is the largest 32-bit unsigned value, so a reader going through a signed int would
  // lose it.
  p.shortcuts.shortcuts = {{150, 77, 3}, {151, 80, 6}, {152, 4294967295u, 0}};
  p.shortcuts.enabled = true;
  p.screenRecording = true;
  p.feedback_shown_date = "2026-02-03";
  p.postmeeting_popup = {1, 2, 3};
  // 3000000000 lies above 2147483647, the signed 32-bit limit, and so needs unsigned handling
  // throughout.
  p.update = {3000000000u, false};
  return p;
}

}  // namespace qrv_test
