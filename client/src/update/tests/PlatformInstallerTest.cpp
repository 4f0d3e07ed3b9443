#include "update/PlatformInstallerLinux.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "qrv_test/LogCapture.h"
#include "UpdateTestSupport.h"

// POSIX leaves this declaration to the program. posix_spawn takes the environment as an argument,
// and passing environ gives the child the current one.
extern char** environ;

namespace platform_installer_test {

namespace fs = std::filesystem;
using Update::Platform::AddonInstallerLinux;
using Update::Platform::InstallerLinux;
using Update::Platform::UpdaterService;
using LaunchParameters = Update::Platform::Installer::LaunchParameters;

// The folder comes from the build as a macro, which must expand to a string.
const fs::path kStandins = QRV_STANDINS_DIR;

using update_test::hasLine;
using update_test::readAll;

// Polls because other processes can't signal this one when they write a file. The condition is
// tested before the deadline, so one that already holds returns true without sleeping.
bool waitFor(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(UpdaterMessage, ByteForByte) {
  struct Case {
    const char* label;
    LaunchParameters parameters;
    // The text is UTF-16, low byte first: folder, slash, name, a bar, each argument followed by a
    // blank, then a NUL unit. "/dl/setup.bin|-u 10 " is 20 units, 21 with the NUL, so 42 bytes. An
    // empty argument still adds its blank, and a root folder gets no second slash. Lengths are
    // given because the literals hold NULs, and they are split before digits that would otherwise
    // extend an octal escape.
    std::string bytes;
  } cases[] = {
      {"one argument", {"", "/dl", "setup.bin", {"-u 10"}, "", false},
       std::string("/\0d\0l\0/\0s\0e\0t\0u\0p\0.\0b\0i\0n\0|\0-\0u\0 \0" "1\0" "0\0 \0\0\0", 42)},
      {"no argument", {"", "/a", "b", {}, "", false}, std::string("/\0a\0/\0b\0|\0\0\0", 12)},
      {"two arguments and UTF-8", {"", "/\xC3\xA9", "x", {"a", ""}, "", false},
       std::string("/\0\xE9\0/\0x\0|\0a\0 \0 \0\0\0", 18)},
      {"beyond the BMP", {"", "/", "\xF0\x9F\x98\x80", {}, "", false},
       std::string("/\0=\xD8\x00\xDE|\0\0\0", 10)},
  };
  for (const Case& c : cases) EXPECT_EQ(UpdaterService::buildMessage(c.parameters), c.bytes) << c.label;
}

TEST(UpdaterMessage, RepliesAreCutAtTheirNul) {
  struct Case {
    // Bytes after the first NUL unit are ignored, and a reply without one is used whole. A single
    // odd byte makes no unit and gives empty text; a lone surrogate becomes U+FFFD and the text
    // after it is kept.
    std::string bytes;
    const char* text;
  } cases[] = {{std::string("s\0u\0c\0c\0e\0s\0s\0\0\0", 16), "success"},
               {std::string("o\0k\0\0\0j\0u\0n\0k\0", 14), "ok"},
               {std::string("n\0o\0 \0n\0u\0l\0", 12), "no nul"},
               {std::string("x", 1), ""},
               {"", ""},
               {std::string("\x00\xD8x\0", 4), "\xEF\xBF\xBDx"}};
  for (const Case& c : cases) EXPECT_EQ(UpdaterService::readReply(c.bytes), c.text);
}

// One stand-in process, stopped with its test.
class Standin {
 public:
  explicit Standin(std::vector<std::string> argv) {
    std::vector<char*> raw;
    // Must loop by reference: the pointers have to lead into argv itself, which lives until the
    // spawn below is done. A copy would leave them dangling.
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    // posix_spawn doesn't search PATH, so the first argument has to be a path to the program.
    EXPECT_EQ(posix_spawn(&pid_, raw[0], nullptr, nullptr, raw.data(), environ), 0);
  }
  ~Standin() {
    // kill with -1 would signal every process this user may signal, so the initial value must not
    // reach it. Waiting after the signal reaps the child and makes sure it has ended before the
    // next case reuses its paths.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

class PlatformInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs and tests that overlap out of each other's files.
    dir = fs::temp_directory_path() /
          ("qrv-pinst-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "dl");
    fs::copy_file(kStandins / "qrv-installer-standin", dir / "dl" / "setup.bin");
    // As downloaded: not executable until it is launched.
    fs::permissions(dir / "dl" / "setup.bin", fs::perms::owner_read | fs::perms::owner_write);
    ::setenv("QRV_STANDIN_MARKER", (dir / "marker").c_str(), 1);
    ::unsetenv("QRV_STANDIN_EXIT");
    ::unsetenv("QRV_STANDIN_PROGRAM");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<Standin> updater(const std::string& answer) {
    auto standin = std::make_unique<Standin>(std::vector<std::string>{
        "/usr/bin/python3", (kStandins / "qrv-updater-standin").string(), (dir / "sock").string(),
        (dir / "record").string(), answer});
    EXPECT_TRUE(waitFor([&] { return fs::exists(dir / "record.ready"); }));
    return standin;
  }
  LaunchParameters parameters() { return {"", dir / "dl", "setup.bin", {"-u 10"}, "", false}; }

  fs::path dir;
};

// Only the exact reply "success" leaves the work to the service. Another case, a trailing blank,
// silence or no connection makes the client run the installer itself.
TEST_F(PlatformInstall, ServiceOrTheInstallerItself) {
  struct Case {
    const char* label;
    const char* answer;  // nullptr: no service
    bool handedToService;
    const char* logLine;
  } cases[] = {
      {"success", "success", true, "[update] start service updating OK"},
      {"Success", "Success", false, "[update] Service returned: [Success] result: 1"},
      {"success and a blank", "success ", false, "[update] Service returned: [success ] result: 1"},
      {"no reply", "-", false, "[update] ReadFile from pipe failed. GLE="},
      {"no service", nullptr, false, "[update] Could not open pipe. GLE=2"},
      {"full backlog", "@backlog", false, "[update] Could not open pipe: 5 second wait timed out."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(dir / "marker");
    fs::remove(dir / "record.ready");
    fs::remove(dir / "record.0");
    std::unique_ptr<Standin> standin = c.answer ? updater(c.answer) : nullptr;
    InstallerLinux installer;
    installer.service = UpdaterService(dir / "sock");
    // Shortens the wait for the full backlog case. The log line keeps its fixed wording about 5
    // seconds.
    installer.service.busyWait = std::chrono::milliseconds(300);
    qrv_test::ScopedCapture log;
    // True in all these cases, since a started fallback counts as a launch; the log and the files
    // tell the two ways apart.
    ASSERT_TRUE(installer.launch(parameters()));
    EXPECT_TRUE(hasLine(log, c.logLine));
    if (c.handedToService) {
      EXPECT_TRUE(log->contains("[update] Sending " + std::to_string(UpdaterService::buildMessage(parameters()).size()) +
                                " byte message"));
      EXPECT_EQ(readAll(dir / "record.0"), UpdaterService::buildMessage(parameters()));
      EXPECT_FALSE(fs::exists(dir / "marker"));
    } else {
      // The installer ran detached, with its arguments, unquoted.
      ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "marker"); }));
      EXPECT_EQ(readAll(dir / "marker"), "-u 10\n");
    }
    standin.reset();
    fs::remove(dir / "sock");
  }
}

TEST_F(PlatformInstall, AFallbackThatCannotStartFails) {
  InstallerLinux installer;
  installer.service = UpdaterService(dir / "sock");
  qrv_test::ScopedCapture log;
  LaunchParameters p = parameters();
  // With no service listening and no such file in the folder, both ways are closed and launch has
  // to return false.
  p.fileName = "missing.bin";
  EXPECT_FALSE(installer.launch(p));
  EXPECT_TRUE(hasLine(log, "[update] Cannot start the installer "));
}

TEST_F(PlatformInstall, AddonInstallerRunsIntoTheAddonFolder) {
  const fs::path program = dir / "program";
  // The temporary stream closes at the end of this statement, so the content is on disk before a
  // child reads it.
  std::ofstream(program) << "bg";
  ::setenv("QRV_STANDIN_PROGRAM", program.c_str(), 1);
  struct Case {
    const char* label;
    const char* exitCode;
    const char* file;
    bool async;
    bool ok;
  } cases[] = {{"waits and succeeds", "0", "setup.bin", false, true},
               {"returns at once", "0", "setup.bin", true, true},
               {"a failing installer", "3", "setup.bin", false, false},
               {"no installer", "0", "missing.bin", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::setenv("QRV_STANDIN_EXIT", c.exitCode, 1);
    fs::remove_all(dir / "addon");
    fs::remove(dir / "marker");
    // Declared before the installer, and so destroyed after it: the handler below holds references
    // to the lock, the condition and the results.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> results;
    AddonInstallerLinux installer;
    installer.addonFolder = dir / "addon";
    installer.finished.connect([&](bool ok) {
      // The lock is needed because an asynchronous launch may report from another thread.
      std::lock_guard<std::mutex> guard(lock);
      results.push_back(ok);
      changed.notify_all();
    });
    qrv_test::ScopedCapture log;
    LaunchParameters p{"", dir / "dl", c.file, {"-u 10"}, "", c.async};
    // True even for a missing or failing installer; the outcome arrives through finished alone.
    EXPECT_TRUE(installer.launch(p));
    // Nothing is checked here for the asynchronous case, because a quick installer may already
    // have reported.
    if (!c.async) {
      std::lock_guard<std::mutex> guard(lock);
      EXPECT_EQ(results.size(), 1u) << "a waiting launch returns after the installer ended";
    }
    {
      std::unique_lock<std::mutex> guard(lock);
      // The predicate covers a result that came before the wait began, as well as spurious
      // wake-ups.
      ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return !results.empty(); }));
      EXPECT_EQ(results, std::vector<bool>{c.ok});
    }
    if (c.ok) {
      // The caller's "-u 10" is not passed on: the add-on installer gets its own two arguments,
      // the second naming the target folder.
      EXPECT_EQ(readAll(dir / "marker"), "/S\n/D=" + (dir / "addon").string() + "\n");
      EXPECT_EQ(readAll(dir / "addon" / "bg_mask"), "bg");
    } else {
      EXPECT_TRUE(hasLine(log, "[addon] "));
    }
  }
}

}  // namespace platform_installer_test
