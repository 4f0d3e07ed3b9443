/*
 * Runs a separate victim program that crashes on purpose, then checks what is left behind: the
 * dump on disk, the files stored by a local upload service and the text on standard error. The
 * crash tests start the service, read its upload URL and pass it to runVictim, which returns after
 * victim and handler have ended, so the results can be checked without polling. The other tests
 * call CrashReporter::start in the test process with a handler that cannot become ready, then look
 * at the return value, the log or latestDump. The fixture gives each test its own data folder.
 */
#include "platform/crash/CrashReporter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "6c0a3f7e2b9d41c58e07a1f4d3b6925c7e8f0a1b2c3d4e5f60718293a4b5c6d7";

// Binary mode keeps the bytes exact for comparing dumps. A file that cannot be opened gives an
// empty string, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The "crash_upload" URL from the service's URLs file.
std::string crashUploadUrl(const Testing::LocalService& service) {
  const std::string urls = readFile(service.urlsFile());
  // The search is for this exact text, including the single space after the colon; a different
  // layout of the file gives an empty URL.
  const std::string key = "\"crash_upload\": \"";
  const size_t at = urls.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  // The key is 17 characters long, so a match at 4 puts the URL's start at 21; a closing quote at
  // 50 then gives a length of 29.
  return urls.substr(from, urls.find('"', from) - from);
}

struct VictimRun {
  // The raw status from waitpid, to be read with WIFSIGNALED and WTERMSIG.
  int status = 0;
  std::string output;  // the victim's and its handler's standard error
};

// Runs the victim; returns once the victim and the handler it started have
// both ended (the handler keeps the output pipe open until it exits).
VictimRun runVictim(const fs::path& data, const std::string& url, const char* mode = nullptr) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string dataText = data.string();
  const std::string log = (data / "QRV.log").string();
  // A null mode ends the list early, so the victim sees argc 6; with a mode it sees 7.
  const char* argv[] = {QRV_CRASH_VICTIM, QRV_CRASH_HANDLER, dataText.c_str(), url.c_str(), kToken,
                        log.c_str(), mode, nullptr};
  // The sanitizers would report the deliberate crash themselves first.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.emplace_back("ASAN_OPTIONS=allow_user_segv_handler=1:detect_leaks=0");
  // The pointers are taken once env has stopped growing, because a reallocation would move the
  // strings and leave earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, QRV_CRASH_VICTIM, &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's write end is closed by now, otherwise read would never report the end of the
  // output. The pipe is drained before waitpid, since a victim blocked on a full pipe could not
  // exit.
  VictimRun run;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, &run.status, 0);
  return run;
}

class CrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/qrv-crash-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    data = templ;
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ec;
    fs::remove_all(data, ec);
  }
  fs::path data;
};

TEST_F(CrashReporterTest, ACrashLeavesAReportThatTheHandlerUploadsOnceWithTheAnnotationsAndNoToken) {
  Testing::LocalService service;
  service.start();
  const std::string url = crashUploadUrl(service);
  ASSERT_FALSE(url.empty());
  const fs::path stored = service.stateDir() / "crash";

  VictimRun first = runVictim(data, url);
  ASSERT_TRUE(WIFSIGNALED(first.status)) << first.output;
  EXPECT_EQ(WTERMSIG(first.status), SIGSEGV);
  const size_t at = first.output.find("victim: crashing at ");
  ASSERT_NE(at, std::string::npos) << first.output;
  // The marker text is 20 characters long, and the address after it takes 18: "0x" and 16 padded
  // digits, such as 0x00007f12a4c3e000.
  const std::string faultAddress = first.output.substr(at + 20, 18);
  // The handler has ended: what it uploaded is stored.
  ASSERT_TRUE(fs::exists(stored / "1" / "fields.json")) << first.output;
  EXPECT_FALSE(fs::exists(stored / "2"));

  const std::string fields = readFile(stored / "1" / "fields.json");
  for (const char* expected : {"\"app_name\": \"Quorvane\"", "\"app_version\": \"1.2.3\"",
                               "\"installation_id\": \"0f5e2c1a-7d2b-4c33-9a52-1b7c1e0d9f41\""})
    EXPECT_NE(fields.find(expected), std::string::npos) << fields;
  EXPECT_NE(fields.find("\"upload_log_file_name\": \"" + (data / "QRV.log").string() + "\""), std::string::npos);

  std::vector<fs::path> reports;
  for (const auto& e : fs::directory_iterator(data / "crashpad" / "db" / "reports")) reports.push_back(e.path());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].extension(), ".dmp");
  const std::string report = readFile(reports[0]);
  // The service must have received the same bytes under the same file name as the dump on disk.
  EXPECT_EQ(readFile(stored / "1" / reports[0].filename()), report);
  EXPECT_NE(report.find("signal: 11\n"), std::string::npos);
  EXPECT_NE(report.find("fault_address: " + faultAddress + "\n"), std::string::npos) << faultAddress;
  // The heading must be followed directly by an address, so an empty frame list fails here.
  EXPECT_NE(report.find("frames:\n0x"), std::string::npos);
  EXPECT_NE(report.find("maps:\n"), std::string::npos);
  EXPECT_NE(report.find("qrv_crash_victim"), std::string::npos);
  // The token reaches the service only: no report, no log line, no command line.
  EXPECT_EQ(report.find(kToken), std::string::npos);
  EXPECT_EQ(first.output.find(kToken), std::string::npos);

  // A second crash: its report goes up, the first is not sent again.
  VictimRun second = runVictim(data, url);
  ASSERT_TRUE(WIFSIGNALED(second.status)) << second.output;
  // Uploads are stored as numbered entries. Sending the first report again would make three.
  std::vector<fs::path> now;
  for (const auto& e : fs::directory_iterator(stored)) now.push_back(e.path());
  EXPECT_EQ(now.size(), 2u) << second.output;

  // The problem report finds the newest one.
  CrashReporter::Config config;
  // This start fails, yet it still tells the reporter which data folder latestDump has to search.
  config.handler = data / "no-such-handler";
  config.dataFolder = data;
  qrv_test::ScopedCapture log;
  EXPECT_FALSE(CrashReporter::start(config));
  EXPECT_TRUE(log->contains("Failed to start Crash handler"));
  const fs::path latest = CrashReporter::latestDump();
  EXPECT_EQ(latest.parent_path(), data / "crashpad" / "db" / "reports");
  // The name is looked up in the second upload, which shows that latestDump chose the second
  // crash's report.
  EXPECT_TRUE(fs::exists(stored / "2" / latest.filename())) << latest;
}

// A handler installed later that calls the reporter's from its own: one
// report, and the crash still ends the process.
TEST_F(CrashReporterTest, ACrashPassedOnByAnotherHandlerLeavesOneReportAndEndsTheProcess) {
  Testing::LocalService service;
  service.start();
  const std::string url = crashUploadUrl(service);
  ASSERT_FALSE(url.empty());
  VictimRun run = runVictim(data, url, "chained");
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.output;
  // SIGSEGV also shows that the victim did not hang until its 20 second alarm, which would end it
  // with SIGALRM.
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV) << run.output;
  std::vector<fs::path> reports;
  for (const auto& e : fs::directory_iterator(data / "crashpad" / "db" / "reports")) reports.push_back(e.path());
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = readFile(reports[0]);
  EXPECT_NE(report.find("signal: 11\n"), std::string::npos) << report.substr(0, 200);
  // The fault itself, not the signal raised again.
  EXPECT_EQ(report.find("code: 18446744073709551610\n"), std::string::npos) << report.substr(0, 200);
}

TEST_F(CrashReporterTest, AHandlerThatDiesIsStartedAgainAndStillUploads) {
  Testing::LocalService service;
  service.start();
  VictimRun run = runVictim(data, crashUploadUrl(service), "kill-handler");
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.output;
  // The victim prints this after it has seen a new child pid and handlerReady has returned true.
  EXPECT_NE(run.output.find("replaced by"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(service.stateDir() / "crash" / "1" / "fields.json")) << run.output;
}

TEST_F(CrashReporterTest, LatestDumpAnswersTheNewestWithinSevenDays) {
  CrashReporter::Config config;
  config.handler = data / "no-such-handler";
  config.dataFolder = data;
  // The handler does not exist, so start fails, but the reports folder has been created by then.
  EXPECT_FALSE(CrashReporter::start(config));
  const fs::path reports = data / "crashpad" / "db" / "reports";
  ASSERT_TRUE(fs::is_directory(reports));
  const auto now = fs::file_time_type::clock::now();
  auto make = [&](const char* name, std::chrono::hours age) {
    std::ofstream(reports / name) << name;
    fs::last_write_time(reports / name, now - age);
  };
  // Alone in the folder and eight days old, this dump is past the limit, so the answer is an empty
  // path.
  make("old.dmp", std::chrono::hours(24 * 8));
  EXPECT_EQ(CrashReporter::latestDump(), fs::path());
  make("two-hours.dmp", std::chrono::hours(2));
  make("one-hour.dmp", std::chrono::hours(1));
  // The oldest of the three recent dumps is written last, so creation order cannot give the right
  // answer by chance.
  make("six-days.dmp", std::chrono::hours(24 * 6));
  // The folder is the most recently modified entry and must still not be chosen.
  fs::create_directory(reports / "a-folder");
  EXPECT_EQ(CrashReporter::latestDump(), reports / "one-hour.dmp");
}

TEST_F(CrashReporterTest, FoldersThatCannotBeMadeOrAHandlerThatNeverReportsReadyLeaveNoReporter) {
  qrv_test::ScopedCapture log;
  CrashReporter::Config config;
  config.handler = QRV_CRASH_HANDLER;
  // /dev/null is not a directory, so nothing can be created below it, whatever rights the test
  // runs with.
  config.dataFolder = "/dev/null/data";
  EXPECT_FALSE(CrashReporter::start(config));
  EXPECT_TRUE(log->contains("Failed to create crash DB directories"));

  // A program that never answers: the wait is limited.
  config.dataFolder = data;
  config.handler = "/bin/cat";
  // Shortened so that the test does not sit through a longer wait.
  config.readyTimeout = std::chrono::milliseconds(300);
  EXPECT_FALSE(CrashReporter::start(config));
  EXPECT_TRUE(log->contains("Cannot start crash handler: WaitForHandlerStart failed"));
}

}  // namespace
