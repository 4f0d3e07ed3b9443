// What the update tests share: file and log helpers, an installer that
// records its hand-overs, and a fixture whose thread is the UI thread while
// the local service serves the update files.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "application/MessageWindow.h"
#include "async/TaskList.h"
#include "localservice/LocalServiceTest.h"
#include "update/PlatformInstaller.h"
#include "qrv_test/UiLoop.h"

namespace update_test {

namespace fs = std::filesystem;
using LaunchParameters = Update::Platform::Installer::LaunchParameters;

inline std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A captured line starts with the text.
inline bool hasLine(qrv_test::ScopedCapture& log, const std::string& start) {
  for (const std::string& m : log->messages())
    if (m.rfind(start, 0) == 0) return true;
  return false;
}

// A captured line holds the text.
inline bool logged(qrv_test::ScopedCapture& log, const std::string& text) {
  for (const std::string& m : log->messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

inline std::string base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Records every hand-over of the program's installer and answers as told.
class RecordingInstaller : public Update::Platform::Installer {
 public:
  bool launch(const LaunchParameters& parameters) override {
    launches.push_back(parameters);
    return answer;
  }
  std::vector<LaunchParameters> launches;
  bool answer = true;
};

// This thread is the UI thread; requests run where the code under test puts
// them; the local service serves files under /updates/.
class UpdateServiceTest : public Testing::LocalServiceTest {
 protected:
  // A fresh folder of the test's own.
  void makeFolder(const std::string& prefix) {
    folder = fs::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    fs::remove_all(folder);
    LocalServiceTest::TearDown();
  }

  // Runs the UI thread's sources and the task list until cond holds.
  bool runUntil(const std::function<bool()>& cond) {
    return qrv_test::runLoopUntil(qrv_test::contextOf(window), cond, std::chrono::seconds(30),
                                  [] { async::task_list::global().step(); });
    return true;
  }

  std::string updatesUrl() { return service.configUrl() + "/updates/"; }

  // Serves a file at /updates/<name>, its content given as JSON members
  // ("text" or "base64", and "slow_ms"); answers its MD5.
  std::string serveFile(const std::string& name, const std::string& members) {
    const auto reply = service.admin(Testing::LocalService::portOf(service.configUrl()), "POST", "/_admin/config/files",
                                     R"({"path": "/updates/)" + name + R"(", )" + members + "}");
    EXPECT_EQ(reply.status, 200) << reply.body;
    const size_t at = reply.body.find("\"md5\": \"");
    return at == std::string::npos ? std::string() : reply.body.substr(at + 8, 32);
  }

  // The check's reply, as the configuration service gives it (the members of
  // its body, without braces).
  void answerCheck(const std::string& bodyMembers) {
    const auto reply =
        service.admin(Testing::LocalService::portOf(service.configUrl()), "POST", "/_admin/config/actions",
                      R"({"query_action": "check_update", "kind": "json", "body": {)" + bodyMembers + "}}");
    ASSERT_EQ(reply.status, 200) << reply.body;
  }

  Application::MessageWindow window;
  fs::path folder;
};

}  // namespace update_test
