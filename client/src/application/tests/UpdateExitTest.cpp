// A required update, end to end: the headless program, in a home of its own,
// joins a meeting for which the local service requires an update. It
// downloads and checks the installer, hands it to the stand-in updater
// service or runs the stand-in installer itself, and closes; a damaged or
// unchecked download is never run and the program stays.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ProcessTestSupport.h"
#include "localservice/LocalService.h"

extern char** environ;

namespace update_exit_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using qrv_process_test::readText;
using qrv_process_test::waitFor;

// UTF-16LE of ASCII text.
std::string utf16(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& errors) {
  return qrv_process_test::spawnWithErrors(args, env, errors);
}

// The exit status, or -1 when it did not end in time (then it is killed).
int waitExit(pid_t pid, std::chrono::seconds timeout) {
  int status = 0;
  if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class UpdateExit : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qrv-update-exit-XXXXXX";
    root_ = ::mkdtemp(pattern);
    ASSERT_NO_THROW(service.start());
    installer_ = readText(fs::path(QRV_STANDINS_DIR) / "qrv-installer-standin");
    ASSERT_FALSE(installer_.empty());
  }
  void TearDown() override {
    if (service.running()) {
      EXPECT_EQ(service.stop(), 0);
    }
    fs::remove_all(root_);
  }

  unsigned short configPort() { return Testing::LocalService::portOf(service.configUrl()); }
  // Serves the stand-in installer, damaged or not; answers its MD5.
  std::string serveInstaller(const std::string& bytes) {
    std::string encoded;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < bytes.size(); i += 3) {
      uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
      encoded += kAlphabet[(n >> 18) & 63];
      encoded += kAlphabet[(n >> 12) & 63];
      encoded += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
      encoded += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    const auto reply = service.admin(configPort(), "POST", "/_admin/config/files",
                                     R"({"path": "/updates/qrv-setup.bin", "base64": ")" + encoded + R"("})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    const size_t at = reply.body.find("\"md5\": \"");
    return at == std::string::npos ? std::string() : reply.body.substr(at + 8, 32);
  }
  // Both the check at start and the meeting's join hear that the update is
  // required.
  void requireUpdate(const std::string& hash) {
    const std::string updates = service.configUrl() + "/updates";
    for (const char* action : {"check_update", "join_meeting"}) {
      const auto reply = service.admin(
          configPort(), "POST", "/_admin/config/actions",
          std::string(R"({"query_action": ")") + action + R"(", "kind": "json", "body": {"action": "update",
              "changelog_dir": ")" + updates + R"(", "package": {"installer": "qrv-setup.bin", "installer_url": ")" +
              updates + R"(/qrv-setup.bin", "hash": ")" + hash + R"(", "version": "9.9.9"}}})");
      ASSERT_EQ(reply.status, 200) << reply.body;
    }
  }
  // The program in a home of its own, joining a meeting.
  pid_t startProgram(const fs::path& home) {
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    std::vector<std::string> env{"HOME=" + home.string(),
                                 "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                 "XDG_DATA_HOME=" + (home / "data").string(),
                                 "XDG_CACHE_HOME=" + (home / "cache").string(),
                                 "QRV_MULTIPLE_INSTANCES=1",
                                 "QRV_SERVICE_URLS=" + service.urlsFile().string(),
                                 "QRV_STANDIN_MARKER=" + (home / "installer-ran").string()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QRV_", 0) && entry.rfind("DISPLAY=", 0))
        env.push_back(entry);
    }
    return spawn({QRV_PROGRAM, "--join", "meet.quorvane.test/hana.host", "-n", "Update Tester"}, env,
                 home / "stderr.txt");
  }

  Testing::LocalService service;
  fs::path root_;
  std::string installer_;
};

TEST_F(UpdateExit, TheCheckedInstallerIsHandedOverAndTheProgramCloses) {
  struct Case {
    const char* label;
    const char* updater;  // the stand-in updater's answer; null for none
    bool damaged;         // the served file is not the one the digest names
    bool digest;          // the configuration gives one
    bool serviceTakesIt;
    bool installerRuns;
  } cases[] = {
      {"the updater answers success", "success", false, true, true, false},
      {"the updater answers otherwise", "Success", false, true, false, true},
      {"no updater", nullptr, false, true, false, true},
      {"a damaged download", "success", true, true, false, false},
      {"no digest over http", "success", false, false, false, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path home = root_ / ("home" + std::to_string(++round));
    const std::string md5 = serveInstaller(installer_);
    if (c.damaged) serveInstaller(installer_ + "\n# changed on the way\n");
    requireUpdate(c.digest ? md5 : "");

    pid_t updater = -1;
    const fs::path record = home / "updater";
    if (c.updater) {
      fs::create_directories(home / "run");
      fs::permissions(home / "run", fs::perms::owner_all);
      updater = spawn({QRV_STANDINS_DIR "/qrv-updater-standin", (home / "run" / "qrv-app-updater-service-io").string(),
                       record.string(), c.updater},
                      {"PATH=/usr/bin:/bin"}, home / "updater-stderr.txt");
      ASSERT_GT(updater, 0);
      ASSERT_TRUE(waitFor([&] { return fs::exists(record.string() + ".ready"); }, 30s));
    }

    const pid_t program = startProgram(home);
    ASSERT_GT(program, 0);
    const fs::path log = home / ".qrv" / "QRV.log";
    const bool closes = c.serviceTakesIt || c.installerRuns;
    if (closes) {
      EXPECT_EQ(waitExit(program, 90s), 0) << readText(home / "stderr.txt");
      EXPECT_NE(readText(log).find("[exit] Application close. Exiting"), std::string::npos) << readText(log);
    } else {
      // Refused: the program stays, and is then ended by its user.
      EXPECT_TRUE(waitFor([&] {
        const std::string text = readText(log);
        return text.find("[installer] Invalid MD5 hash - given: ") != std::string::npos ||
               text.find("[installer] Refused ") != std::string::npos;
      }, 90s)) << readText(log);
      ::kill(program, SIGTERM);
      EXPECT_EQ(waitExit(program, 60s), 0);
    }
    const std::string text = readText(log);
    if (c.damaged) {
      EXPECT_NE(text.find("[installer] Invalid MD5 hash - given: " + md5 + " actual: "), std::string::npos);
    }

    const fs::path downloaded = home / "data" / "QRV" / "downloaded" / "qrv-setup.bin";
    const std::string message = readText(record.string() + ".0");
    if (c.serviceTakesIt || (c.updater && c.installerRuns)) {
      // The service was asked for the checked file, with the arguments.
      EXPECT_NE(message.find(utf16(downloaded.string() + "|")), std::string::npos);
      EXPECT_NE(message.find(utf16("-u 10 ")), std::string::npos);
    } else {
      EXPECT_EQ(message, "") << "nothing unchecked is handed over";
    }
    const std::string ran = readText(home / "installer-ran");
    if (c.installerRuns) {
      EXPECT_TRUE(waitFor([&] { return fs::exists(home / "installer-ran"); }, 30s));
      EXPECT_NE(readText(home / "installer-ran").find("-u 10\n"), std::string::npos);
    } else {
      EXPECT_EQ(ran, "") << "the installer never ran";
    }
    if (updater > 0) {
      ::kill(updater, SIGTERM);
      ::waitpid(updater, nullptr, 0);
    }
  }
}

}  // namespace update_exit_test
