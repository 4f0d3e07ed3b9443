// The end of a single sign-on as a user sees it: the stand-in web site's
// sign-in leaves a "quorvane://" link with a shared token; handed to a running
// program by a second start, it signs the account in against the local
// service.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "RequestTestSupport.h"
#include "qrv_test/TiedChild.h"
#include "qrv_test/ProgramLog.h"
#include "localservice/LocalServiceTest.h"
#include "webservices/ResultBuilder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Testing::LocalService;

class SharedTokenSignIn : public Testing::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    char pattern[] = "/tmp/qrv-sso-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    env_ = {"HOME=" + root_.string(), "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "XDG_DATA_HOME=" + (root_ / "data").string(), "QRV_SERVICE_URLS=" + service.urlsFile().string()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QRV_", 0)) env_.push_back(entry);
    }
  }
  void TearDown() override {
    fs::remove_all(root_);
    LocalServiceTest::TearDown();
  }

  // Tied to the test: the program ends with it, however the test ends.
  pid_t spawn(const std::vector<std::string>& args) {
    std::vector<std::string> all{QRV_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = qrv_test::spawnTied(all, env_);
    EXPECT_GT(pid, 0);
    return pid;
  }

  static int exitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string log() const { return qrv_test::programLog(root_ / ".qrv"); }

  bool waitForLog(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The web site's answer to the demo account's sign-in form.
  std::string signInAtTheWebSite() {
    qrv_test::Worker worker;
    tb::web::ResultBuilderGeneric<tb::web::Handlers> builder(worker.loop());
    tb::HTTPRequest::Params p;
    p.url = service.webSiteUrl() + "/sign_in";
    p.method = "post";
    p.headers["Content-Type"] = "application/x-www-form-urlencoded";
    p.body = "provider=google_oauth2&email=demo%40quorvane.test&password=demo-password";
    std::string page;
    bool done = false;
    std::mutex lock;
    std::condition_variable cond;
    tb::web::Handlers h;
    h.onResult = [&](const std::shared_ptr<tb::web::string_entity>& r) {
      EXPECT_EQ(r->status, 200) << r->text;
      std::lock_guard<std::mutex> guard(lock);
      page = r->text;
      done = true;
      cond.notify_all();
    };
    EXPECT_TRUE(builder.startRequest(p, h));
    std::unique_lock<std::mutex> wait(lock);
    EXPECT_TRUE(cond.wait_for(wait, std::chrono::seconds(30), [&] { return done; }));
    return page;
  }

  fs::path root_;
  std::vector<std::string> env_;
};

TEST_F(SharedTokenSignIn, TheWebSitesLinkSignsTheRunningProgramIn) {
  const std::string page = signInAtTheWebSite();
  std::smatch match;
  ASSERT_TRUE(std::regex_search(page, match, std::regex("href=\"(quorvane://--st%20(sso-[A-Za-z0-9_-]+))\"")))
      << page;
  const std::string link = match[1];
  const std::string token = match[2];

  const pid_t primary = spawn({});
  ASSERT_TRUE(waitForLog("[command line] execute: ")) << log();
  EXPECT_EQ(exitStatus(spawn({link})), 0);
  EXPECT_TRUE(waitForLog("[account] Logged on OK subscription_id=1001")) << log();
  // The configuration asks for no meeting.
  EXPECT_TRUE(waitForLog("[command line] Host Meeting. Login OK. WillStart = 0")) << log();

  ::kill(primary, SIGTERM);
  EXPECT_EQ(exitStatus(primary), 0);
  const std::string text = log();
  EXPECT_EQ(text.find(token), std::string::npos) << "the shared token is a credential";
  EXPECT_EQ(LocalService::issuedTokenIn(text), "") << "no access or refresh token in the log";
}

// After the sign-in the softphone takes its address from the remote
// configuration, loads the phone contacts and connects to the local phone
// service, in that order; the program's end lets the client go.
TEST_F(SharedTokenSignIn, TheSignedInProgramConnectsItsPhoneAndLetsItGoAtTheEnd) {
  const std::string page = signInAtTheWebSite();
  std::smatch match;
  ASSERT_TRUE(std::regex_search(page, match, std::regex("href=\"(quorvane://--st%20sso-[A-Za-z0-9_-]+)\""))) << page;
  const std::string link = match[1];

  const pid_t primary = spawn({});
  ASSERT_TRUE(waitForLog("[command line] execute: ")) << log();
  EXPECT_EQ(exitStatus(spawn({link})), 0);
  ASSERT_TRUE(waitForLog("[phone] onStateChanged from 3 to 4")) << log();

  ::kill(primary, SIGTERM);
  EXPECT_EQ(exitStatus(primary), 0);
  const std::string text = log();
  // Each step's line, and each after the one before it.
  size_t at = 0;
  for (const std::string& step : std::vector<std::string>{"[account] Logged on OK subscription_id=1001", "[phone] Load phone config",
                                 "[phone] Obtained new SPC url: " + service.phoneUrl(),
                                 "[phone] Connecting with url: " + service.phoneUrl(),
                                 "[phone] onStateChanged from 3 to 4", "[phone] resetPhoneClient create=0"}) {
    const size_t found = text.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << text;
    at = found + step.size();
  }
  EXPECT_EQ(text.find("[phone] Phone config not loaded"), std::string::npos);
  EXPECT_EQ(text.find("[phone] Phone contacts not loaded"), std::string::npos);
  EXPECT_EQ(text.find("PhoneContacts::onLoadResponse"), std::string::npos) << "the contacts loaded without fault";
  EXPECT_EQ(LocalService::issuedTokenIn(text), "") << "no access or refresh token in the log";
}

}  // namespace
