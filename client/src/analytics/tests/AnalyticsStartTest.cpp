// A headless start of the program against the local service: the start-up's
// events reach the analytics collector as session_gen and then app_start_new
// in one new session, and the close sends app_close and waits for it.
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
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CollectorSupport.h"
#include "qrv_test/TiedChild.h"
#include "localservice/LocalService.h"

// Spawns the real program with a private home directory and the local service's addresses, then
// judges it from outside by the bodies collected, its exit status, its log and its stderr. The
// service must run before the spawn, because its URL file goes into the child's environment. pid_
// is above zero while a child is still to be reaped, which tells the teardown whether to kill one.
extern char** environ;

namespace analytics_start_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The member "name": "value" of a flat body; empty when absent.
std::string member(const std::string& body, const std::string& name) {
  std::smatch m;
  // The pattern wants exactly one space after the colon and ends the value at the next quote, so
  // it suits only values without escaped quotes.
  if (std::regex_search(body, m, std::regex("\"" + name + "\": \"([^\"]*)\""))) return m[1];
  return {};
}

class AnalyticsStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(service.start());
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/qrv-analytics-XXXXXX";
    home_ = ::mkdtemp(pattern);
    fs::create_directories(home_ / "run");
    // The directory serves as XDG_RUNTIME_DIR, which must be accessible to its owner alone.
    fs::permissions(home_ / "run", fs::perms::owner_all);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (service.running()) {
      EXPECT_EQ(service.stop(), 0);
    }
    fs::remove_all(home_);
  }

  void spawn() {
    std::vector<std::string> env{"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
                                 "XDG_DATA_HOME=" + (home_ / "data").string(),
                                 "XDG_CACHE_HOME=" + (home_ / "cache").string(), "QRV_MULTIPLE_INSTANCES=1",
                                 "QRV_SERVICE_URLS=" + service.urlsFile().string()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      // rfind at position 0 gives 0, thus false, for an entry with that prefix. Only entries with
      // none of the four prefixes are copied, which keeps the values set above unique and leaves
      // the child without a display.
      if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QRV_", 0) && entry.rfind("DISPLAY=", 0))
        env.push_back(entry);
    }
    // Tied to the test: the program ends with it, however the test ends.
    pid_ = qrv_test::spawnTied({QRV_PROGRAM}, env, (home_ / "stderr.txt").string());
    ASSERT_GT(pid_, 0);
  }

  // SIGTERM, then the exit status; -1 when it did not end within a minute.
  int terminate() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      // pid_ stays set on this path, so the teardown kills the program that did not end.
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(20ms);
    }
    // The child is reaped and its number may be reused, so the teardown must not signal it.
    pid_ = -1;
    // Death by a signal gives 128 plus its number, for example 143 for SIGTERM, so 0 means the
    // program handled the signal and exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string log() const { return readText(home_ / ".qrv" / "QRV.log"); }

  Testing::LocalService service;
  fs::path home_;
  pid_t pid_ = -1;
};

TEST_F(AnalyticsStart, StartUpOpensASessionAndTheCloseWaitsForItsEvent) {
  ASSERT_NO_FATAL_FAILURE(spawn());
  auto got = Testing::waitForCollected(service, 2, 60s);
  ASSERT_EQ(got.size(), 2u) << log();
  for (const auto& r : got) EXPECT_EQ(r.path, "/gelf");
  EXPECT_EQ(member(got[0].body, "action"), "session_gen") << got[0].body;
  EXPECT_EQ(member(got[1].body, "action"), "app_start_new") << got[1].body;
  const std::string session = member(got[0].body, "session_id");
  EXPECT_TRUE(std::regex_match(session, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << got[0].body;
  // Equal ids show that app_start_new belongs to the session just opened.
  EXPECT_EQ(member(got[1].body, "session_id"), session);
  EXPECT_EQ(member(got[0].body, "os_platform"), "linux");
  EXPECT_TRUE(std::regex_match(member(got[0].body, "os_version"), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
      << got[0].body;
  EXPECT_FALSE(member(got[0].body, "device_id").empty()) << got[0].body;
  EXPECT_EQ(member(got[0].body, "short_message"), "qrv desktop event");
  EXPECT_EQ(member(got[1].body, "client"), "desktop");

  EXPECT_EQ(terminate(), 0) << readText(home_ / "stderr.txt");
  // No waiting here: the program has ended, so app_close must already have arrived.
  got = Testing::collected(service);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(member(got[2].body, "action"), "app_close");
  const std::string text = log();
  EXPECT_NE(text.find("[analytics] Completed. Success=yes"), std::string::npos);
  EXPECT_EQ(text.find("[analytics] Couldn't"), std::string::npos);
  EXPECT_EQ(readText(home_ / "stderr.txt").find("ERROR: "), std::string::npos) << readText(home_ / "stderr.txt");
}

}  // namespace analytics_start_test
