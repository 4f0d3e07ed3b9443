// Two headless programs in one meeting of the local service, ended by the
// service rather than by their users, or left by a service that is killed
// and started again; then each is ended with SIGTERM. Each
// program ends its session once and exits 0, with no sanitizer report on its
// standard error and no crash report in its data folder.
//
// The program is this build's, or the one QRV_EXIT_TEST_PROGRAM names (such
// as the optimised program of build/run, with its crash handler beside it).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "InstanceObjects.h"
#include "ProcessTestSupport.h"
#include "qrv_test/PulseDaemon.h"
#include "qrv_test/ProgramLog.h"
#include "localservice/LocalService.h"

extern char** environ;

namespace meeting_end_exit_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using qrv_process_test::readText;
using qrv_process_test::waitFor;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The program under test.
std::string program() {
  const char* named = std::getenv("QRV_EXIT_TEST_PROGRAM");
  return named && *named ? named : QRV_PROGRAM;
}

// One headless instance of the program with folders of its own, joined to a
// meeting with audio; its standard error goes to a file.
class Client {
 public:
  Client(const fs::path& home, const std::string& name, const fs::path& urls, const std::string& meeting)
      : home_(home) {
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    std::vector<std::string> env{"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
                                 "XDG_DATA_HOME=" + (home_ / "data").string(),
                                 "XDG_CACHE_HOME=" + (home_ / "cache").string(), "QRV_MULTIPLE_INSTANCES=1",
                                 "QRV_SERVICE_URLS=" + urls.string()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QRV_", 0) && entry.rfind("DISPLAY=", 0))
        env.push_back(entry);
    }
    const std::string path = program();
    pid_ = qrv_process_test::spawnWithErrors({path, "--join", meeting, "-n", name, "--media", "audio"}, env,
                                             stderrPath());
  }
  ~Client() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    qrv_ipc_test::removeInstanceObjects(home_ / "run");
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool running() const { return pid_ > 0; }
  std::string log() const { return qrv_test::programLog(home_ / ".qrv"); }
  std::string errors() const { return readText(stderrPath()); }
  bool waitForLog(const std::string& text) const {
    return waitFor([&] { return log().find(text) != std::string::npos; });
  }

  // SIGTERM, then the exit status (128 + the signal when it died of one;
  // -1 when it did not end within the time-out and was killed).
  int terminate() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The crash reports the program wrote.
  std::vector<std::string> crashReports() const {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path db = home_ / "data" / "QRV" / "crashpad" / "db";
    for (fs::recursive_directory_iterator it(db, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file()) out.push_back(it->path().string());
    return out;
  }

 private:
  fs::path stderrPath() const { return home_ / "stderr.txt"; }

  fs::path home_;
  pid_t pid_ = -1;
};

class MeetingEndedByTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    pulse_ = std::make_unique<qrv_test::PulseDaemon>(std::vector<qrv_test::PulseDaemon::Sink>{{"speaker", "Speaker"}},
                                                     0);
    ASSERT_EQ(pulse_->error(), "");
    char pattern[] = "/tmp/qrv-exit-XXXXXX";
    root_ = ::mkdtemp(pattern);
    // A state folder of its own, so that a restart listens where it did.
    service.useStateDir(root_ / "service");
    ASSERT_NO_THROW(service.start());
  }
  void TearDown() override {
    if (service.running()) {
      EXPECT_EQ(service.stop(), 0);
    }
    fs::remove_all(root_);
    pulse_.reset();
  }

  // The parsed reply of an admin route.
  rapidjson::Document adminJson(const std::string& path) {
    rapidjson::Document d;
    d.Parse(service.admin("GET", path).body.c_str());
    return d;
  }
  // The gateway's sessions that are connected and not ended.
  std::vector<int64_t> connectedSessions() {
    std::vector<int64_t> out;
    const rapidjson::Document d = adminJson("/_admin/sipgw/state");
    if (!d.IsObject() || !d.HasMember("sessions") || !d["sessions"].IsArray()) return out;
    for (const auto& s : d["sessions"].GetArray())
      if (s["connected"].IsTrue() && s["ended"].IsNull() && s["sid"].IsInt64()) out.push_back(s["sid"].GetInt64());
    return out;
  }
  // The legs present in the conferences.
  std::vector<int64_t> presentLegs() {
    std::vector<int64_t> out;
    const rapidjson::Document d = adminJson("/_admin/conference/state");
    if (!d.IsObject() || !d.HasMember("conferences") || !d["conferences"].IsArray()) return out;
    for (const auto& c : d["conferences"].GetArray())
      for (const auto& leg : c["legs"].GetArray())
        if (leg["ended"].IsFalse() && leg["sid"].IsInt64()) out.push_back(leg["sid"].GetInt64());
    return out;
  }

  Testing::LocalService service;
  fs::path root_;

 private:
  std::unique_ptr<qrv_test::PulseDaemon> pulse_;
};

TEST_F(MeetingEndedByTheService, EachProgramEndsItsSessionOnceAndExitsCleanly) {
  struct Case {
    const char* label;
    // Ends the meeting of every client from the service's side, or takes
    // the service away under it.
    std::function<void()> end;
    // When the clients are ended: once their session ended, or once they
    // are back at the restarted service (or have ended their session).
    bool waitForTheEnd;
  };
  const Case cases[] = {
      {"the gateway's stoped",
       [this] {
         for (int64_t sid : connectedSessions())
           service.admin("POST", "/_admin/sipgw/send",
                         R"({"kind": "stoped", "sid": )" + std::to_string(sid) + "}");
       },
       true},
      {"a drop by the conference",
       [this] {
         for (int64_t sid : presentLegs())
           service.admin("POST", "/_admin/conference/drop", R"({"sid": )" + std::to_string(sid) + "}");
       },
       true},
      {"a kill and restart of the service",
       [this] {
         ::kill(service.pid(), SIGKILL);
         service.stop();  // reaps it
         ASSERT_NO_THROW(service.start());
       },
       false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ++round;
    const std::string tag = std::to_string(round);
    Client a(root_ / ("a" + tag), "Exit Tester A", service.urlsFile(), "meet.quorvane.test/hana.host");
    Client b(root_ / ("b" + tag), "Exit Tester B", service.urlsFile(), "meet.quorvane.test/hana.host");
    ASSERT_TRUE(a.running() && b.running());
    ASSERT_TRUE(a.waitForLog("[meeting] session joined.")) << a.log();
    ASSERT_TRUE(b.waitForLog("[meeting] session joined.")) << b.log();
    ASSERT_TRUE(waitFor([&] { return presentLegs().size() == 2 && connectedSessions().size() == 2; }));

    c.end();
    if (c.waitForTheEnd) {
      for (Client* client : {&a, &b}) EXPECT_TRUE(client->waitForLog("[meeting] Session ended.")) << client->log();
    } else {
      // The restarted gateway hears from both (a resume or a new session),
      // unless they have given up and ended their sessions meanwhile.
      EXPECT_TRUE(waitFor([&] {
        const rapidjson::Document d = adminJson("/_admin/sipgw/state");
        const bool heard = d.IsObject() && d.HasMember("connections") && d["connections"].IsInt() &&
                           d["connections"].GetInt() >= 2;
        return heard || (count(a.log(), "[meeting] Session ended.") && count(b.log(), "[meeting] Session ended."));
      }));
    }
    for (Client* client : {&a, &b}) {
      EXPECT_EQ(client->terminate(), 0) << client->errors();
      const std::string log = client->log();
      EXPECT_EQ(count(log, "[meeting] Session ended."), 1u);
      EXPECT_NE(log.find("[exit] Application close. Exiting"), std::string::npos);
      const std::string errors = client->errors();
      EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
      EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
      EXPECT_EQ(client->crashReports(), std::vector<std::string>{});
    }
    EXPECT_TRUE(waitFor([&] { return presentLegs().empty(); }));
  }
}

}  // namespace meeting_end_exit_test
