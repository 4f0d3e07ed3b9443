// The program itself, as two real processes: the single-instance rule, the
// forwarded command line and the clean end on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/PulseDaemon.h"
#include "qrv_test/TiedChild.h"
#include "qrv_test/ProgramLog.h"
#include "application/App.h"
#include "ipc/UniqueInstance.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program starts the voice engine, which wants a sound server: a
    // private one with one speaker and its microphone.
    pulse_ = std::make_unique<qrv_test::PulseDaemon>(std::vector<qrv_test::PulseDaemon::Sink>{{"speaker", "Speaker"}}, 0);
    ASSERT_EQ(pulse_->error(), "");
    char pattern[] = "/tmp/qrv-prog-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    env_ = {"HOME=" + root_.string(), "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "XDG_DATA_HOME=" + (root_ / "data").string()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QRV_", 0))
        env_.push_back(entry);
    }
  }
  void TearDown() override {
    fs::remove_all(root_);
    pulse_.reset();
  }

  // With `errors`, the program's standard error goes to that file.
  // Tied to the test: the program ends with it, however the test ends.
  pid_t spawn(const std::vector<std::string>& args, const fs::path& errors = {}) {
    std::vector<std::string> all{QRV_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = qrv_test::spawnTied(all, env_, errors.string());
    EXPECT_GT(pid, 0);
    return pid;
  }

  static int exitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string log() const { return qrv_test::programLog(root_ / ".qrv"); }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Waits until the log holds text at least count times.
  bool waitForLog(const std::string& text, size_t count = 1) const {
    for (int i = 0; i < 300; ++i) {
      const std::string all = log();
      size_t found = 0;
      for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
      if (found >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  fs::path root_;
  std::vector<std::string> env_;
  std::unique_ptr<qrv_test::PulseDaemon> pulse_;
};

TEST_F(Program, ASecondInstanceHandsItsCommandLineToThePrimary) {
  const pid_t primary = spawn({});
  ASSERT_TRUE(waitForLog("Installation ID: "));
  ASSERT_TRUE(waitForLog("[command line] execute: "));

  EXPECT_EQ(exitStatus(spawn({"a", "b"})), 0);
  EXPECT_TRUE(waitForLog(std::string("[MessageQueue] message received: ") + QRV_PROGRAM + " a b"));
  EXPECT_TRUE(waitForLog(std::string("[command line] execute: ") + QRV_PROGRAM + " a b"));
  // Secrets in a forwarded command line stay out of the log.
  EXPECT_EQ(exitStatus(spawn({"--pwd", "hunter2"})), 0);
  EXPECT_TRUE(waitForLog(std::string("[MessageQueue] message received: ") + QRV_PROGRAM + " --pwd"));
  EXPECT_EQ(exitStatus(spawn({"quorvane://--st%20tok3n%2Dvalue/"})), 0);
  EXPECT_TRUE(waitForLog(std::string("[command line] execute: ") + QRV_PROGRAM + " quorvane://--st ***"));
  // A text too long for the channel is not delivered: the sender says so.
  EXPECT_NE(exitStatus(spawn({std::string(70000, 'x')})), 0);
  // A command line the running instance would refuse is not handed over:
  // the start fails and its error output says why.
  struct Refused {
    const char* label;
    std::vector<std::string> args;
    std::string says;
  };
  const Refused refused[] = {
      {"a link with a control character", {"quorvane://--join%20123%0A-n%20x"},
       "Quorvane: This link cannot be opened: the link holds control characters.\n"},
      {"a meeting ID too long", {"--join", std::string(40, '7')},
       "Quorvane: This command line cannot be carried out: the meeting ID is longer than 32 characters.\n"},
  };
  const size_t received = count(log(), "[MessageQueue] message received: ");
  for (const Refused& row : refused) {
    SCOPED_TRACE(row.label);
    const fs::path errors = root_ / "refused.err";
    EXPECT_EQ(exitStatus(spawn(row.args, errors)), 1);
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, row.says);
  }
  // Nothing reached the running instance.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(count(log(), "[MessageQueue] message received: "), received);
  // A link: logged decoded with its secrets masked, and the join reaches the
  // home screen. It comes last: a join in progress turns further command
  // lines away, and the alert of one that failed (no service here) keeps
  // them until it is closed.
  EXPECT_EQ(exitStatus(spawn({"quorvane://--join%20123%20-n%20First%20Last"})), 0);
  EXPECT_TRUE(waitForLog(std::string("[command line] execute: ") + QRV_PROGRAM +
                         " quorvane://--join 123 -n First Last"));
  EXPECT_TRUE(waitForLog("[home] submitJoinForm: meeting 123, name First, remember 0"));
  EXPECT_TRUE(waitForLog("[meeting] join"));

  ::kill(primary, SIGTERM);
  EXPECT_EQ(exitStatus(primary), 0);
  const std::string text = log();
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("tok3n"), std::string::npos);
  const size_t close = text.find("[exit] Application close. Exiting");
  const size_t stop = text.find("[startup] stop: Attention");
  const size_t released = text.find("[app] release Attention");
  EXPECT_NE(close, std::string::npos);
  EXPECT_LT(close, stop);
  EXPECT_LT(stop, released);
  EXPECT_NE(text.find("Trelbix API stopped"), std::string::npos);

  // With the primary gone the next start is the primary itself.
  const pid_t next = spawn({});
  EXPECT_TRUE(waitForLog("[startup] start: TeamChat", 2));
  ::kill(next, SIGINT);
  EXPECT_EQ(exitStatus(next), 0);
}

// A telephone link that the running instance cannot take ends in a box;
// the command lines forwarded after it wait for the box to close, and the
// starts that forwarded them end with 0 as long as there is room, then with
// an error and a message.
TEST_F(Program, CommandLinesForwardedBehindABoxWaitAndTheirSendersLearnIt) {
  const pid_t primary = spawn({});
  ASSERT_TRUE(waitForLog("[command line] main window has been opened"));
  EXPECT_EQ(exitStatus(spawn({"tel:5551234"})), 0);
  ASSERT_TRUE(waitForLog("[command line] handleTelNumber - phone is disabled")) << log();
  ASSERT_TRUE(waitForLog("[screen] showModalBox: ")) << log();
  constexpr int kKept = 8;  // what the running instance keeps
  for (int i = 1; i <= kKept; ++i) {
    SCOPED_TRACE(i);
    // The start says that its command line waits.
    const fs::path said = root_ / ("kept-" + std::to_string(i) + ".txt");
    EXPECT_EQ(exitStatus(spawn({"callto:555000" + std::to_string(i)}, said)), 0);
    EXPECT_TRUE(waitForLog("[command line] a forwarded command line waits until the box is closed (" +
                           std::to_string(i) + " waiting)"));
    std::ifstream saidIn(said);
    const std::string saidText((std::istreambuf_iterator<char>(saidIn)), std::istreambuf_iterator<char>());
    EXPECT_NE(saidText.find("Quorvane: the running instance shows a message box; the command line waits and is "
                            "carried out once the box is closed\n"),
              std::string::npos)
        << saidText;
  }
  const fs::path errors = root_ / "stderr.txt";
  const pid_t refused = spawn({"callto:5559999"}, errors);
  EXPECT_EQ(exitStatus(refused), 1);
  std::ifstream in(errors);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("the running instance did not take the command line: too many command lines wait already"),
            std::string::npos)
      << text;
  EXPECT_EQ(log().find("execute: " + std::string(QRV_PROGRAM) + " callto:"), std::string::npos);

  ::kill(primary, SIGTERM);
  EXPECT_EQ(exitStatus(primary), 0);
}

// The words the program receives reach the parser unchanged, whether the
// program is started with them or a second instance forwards them; SIGHUP
// (the terminal closed) ends the program like SIGTERM.
TEST_F(Program, ArgumentsArriveWholeDirectlyAndForwarded) {
  struct Row {
    const char* label;
    std::string name;
    // How the command line shows the name, and how the join form gets it.
    std::string logged;
    std::string form;
  };
  const Row rows[] = {
      {"blanks", "First Last", "\"First Last\"", "First Last"},
      // Quotes are not allowed in a name: the form gets none, the log shows
      // what was given.
      {"quotes", "a \"quoted\" b", "\"a \\\"quoted\\\" b\"", ""},
      {"a backslash path", "C:\\my dir\\", "\"C:\\my dir\\\\\"", "C:\\my dir\\"},
  };
  const std::string queue =
      "/dev/shm/" + IPC::queueName("QRV_7f27c00c-ac56-4914-98cf-ff2d6a804fa6", root_ / "run");
  size_t round = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Forwarded to a primary that is idle: a primary that is joining, or
    // shows why a join failed, turns command lines away.
    round += 2;
    const pid_t idle = spawn({});
    EXPECT_TRUE(waitForLog("[command line] execute: " + std::string(QRV_PROGRAM) + "\n", round / 2)) << log();
    EXPECT_EQ(exitStatus(spawn({"-n", row.name, "--join", "22"})), 0);
    EXPECT_TRUE(waitForLog(std::string("[command line] execute: ") + QRV_PROGRAM + " -n " + row.logged + " --join 22"))
        << log();
    EXPECT_TRUE(waitForLog("[home] submitJoinForm: meeting 22, name " + row.form + ", "));
    EXPECT_TRUE(fs::exists(queue));
    ::kill(idle, SIGHUP);
    EXPECT_EQ(exitStatus(idle), 0);
    EXPECT_TRUE(waitForLog("[exit] Application close. Exiting", round - 1));
    EXPECT_FALSE(fs::exists(queue)) << "the message queue is removed";

    const pid_t primary = spawn({"--join", "11", "-n", row.name});
    const std::string direct = std::string("[command line] execute: ") + QRV_PROGRAM + " --join 11 -n " + row.logged;
    EXPECT_TRUE(waitForLog(direct, 1)) << log();
    EXPECT_TRUE(waitForLog("[home] submitJoinForm: meeting 11, name " + row.form + ", "));
    ::kill(primary, SIGHUP);
    EXPECT_EQ(exitStatus(primary), 0);
    EXPECT_TRUE(waitForLog("[exit] Application close. Exiting", round));
  }
  // Ill-formed UTF-8 is replaced before it reaches the log or a form.
  const pid_t primary = spawn({"--join", "33", "-n", "Ren\xE9" "e"});
  EXPECT_TRUE(waitForLog("[home] submitJoinForm: meeting 33, name Ren\xEF\xBF\xBD" "e, "));
  ::kill(primary, SIGHUP);
  EXPECT_EQ(exitStatus(primary), 0);
  EXPECT_EQ(log().find("Ren\xE9"), std::string::npos);
  // A start without a telephone number logs no empty number.
  EXPECT_EQ(log().find("handleTelNumber: \n"), std::string::npos);
  // No warning but the joins' look-ups and the usage events, which find no
  // service here, and the audio devices applied with no meeting session.
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[WRN]") == std::string::npos && line.find("[FLT]") == std::string::npos) continue;
    if (line.find("[  UPDATE]") != std::string::npos || line.find("[   SDKIO]") != std::string::npos ||
        line.find("[ANALYTICS]") != std::string::npos ||
        (line.find("] [FLT] [") != std::string::npos &&
         line.ends_with("] [AudioController] No valid TB voip feature found")))
      continue;
    ADD_FAILURE() << line;
  }

  // The log holds names and e-mail addresses: owner-only.
  EXPECT_EQ(fs::status(root_ / ".qrv").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(root_ / ".qrv" / "QRV.log").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Starts that race a stop: the running program is sent SIGTERM right after
// three more starts, or once the first of them has handed its command line
// over. Each start either has its command line run once by the running
// program and ends with 0, or says that the program is closing and ends
// with 1; none becomes a new primary, and each ends by itself.
TEST_F(Program, StartsDuringAStopRunOnceOrSayTheProgramIsClosing) {
  struct Round {
    const char* label;
    bool afterTheFirstIsTaken;
  };
  const Round rounds[] = {{"SIGTERM at once", false}, {"SIGTERM once the first is taken", true}};
  size_t primaries = 0;
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.label);
    const pid_t primary = spawn({});
    ++primaries;
    ASSERT_TRUE(waitForLog("[command line] main window has been opened", primaries)) << log();
    const size_t from = log().size();
    std::vector<pid_t> starts;
    std::vector<std::string> words;
    std::vector<fs::path> said;
    for (int i = 1; i <= 3; ++i) {
      words.push_back("race-" + std::to_string(primaries) + "-" + std::to_string(i));
      said.push_back(root_ / (words.back() + ".txt"));
      starts.push_back(spawn({words.back()}, said.back()));
      if (round.afterTheFirstIsTaken && i == 1) {
        ASSERT_TRUE(waitForLog(std::string("[command line] execute: ") + QRV_PROGRAM + " " + words.back())) << log();
      }
    }
    ::kill(primary, SIGTERM);
    EXPECT_EQ(exitStatus(primary), 0);
    for (size_t i = 0; i < starts.size(); ++i) {
      SCOPED_TRACE(words[i]);
      const int status = exitStatus(starts[i]);
      const std::string text = log().substr(from);
      size_t runs = 0;
      const std::string line = std::string("[command line] execute: ") + QRV_PROGRAM + " " + words[i] + "\n";
      for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++runs;
      std::ifstream in(said[i]);
      const std::string errors{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::printf("[race] %s: %s, exit %d, run %zu times\n", round.label, words[i].c_str(), status, runs);
      if (status == 0) {
        EXPECT_EQ(runs, 1u) << text;
      } else {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(runs, 0u) << text;
        EXPECT_NE(errors.find("Quorvane: the running instance did not take the command line: it "), std::string::npos)
            << errors;
      }
    }
    if (round.afterTheFirstIsTaken) {
      EXPECT_NE(log().find(std::string("[command line] execute: ") + QRV_PROGRAM + " " + words[0] + "\n", from),
                std::string::npos);
    }
    // No start took the program's place.
    size_t started = 0;
    const std::string all = log();
    for (size_t at = all.find("[startup] start: TeamChat"); at != std::string::npos;
         at = all.find("[startup] start: TeamChat", at + 1))
      ++started;
    EXPECT_EQ(started, primaries) << all.substr(from);
  }
}

// An owner of the single-instance lock that dies during its stop, without
// letting go in order, leaves no running instance behind: the next start is
// the program and opens its main window at once. The owner is killed at each
// point of its stop: in a child of this test, before and after it marks the
// lock closing and after it has removed its queue; and the program itself,
// killed as its lock file says it is closing.
TEST_F(Program, AnOwnerKilledDuringItsStopLeavesTheNextStartThePlace) {
  // The owner's channel, as the program makes it; the queue can be let go
  // alone, as the end of a stop does before the lock.
  struct Owner : IPC::UniqueInstance {
    void letGoOfTheQueue() { queue.reset(); }
  };
  enum class Point { kRunning, kClosing, kQueueGone, kProgramClosing };
  struct Case {
    const char* label;
    Point point;
  };
  const Case cases[] = {{"before it marks the lock closing", Point::kRunning},
                        {"after it marks the lock closing", Point::kClosing},
                        {"after it lets go of its queue", Point::kQueueGone},
                        {"the program, as its lock file says closing", Point::kProgramClosing}};
  const fs::path run = root_ / "run";
  const fs::path lock = run / (std::string(Application::Program::kInstanceName) + ".lock");
  auto said = [&lock] {
    std::ifstream in(lock);
    std::string state;
    in >> state;
    return state;
  };
  size_t windows = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pid_t owner = -1;
    if (c.point == Point::kProgramClosing) {
      owner = spawn({});
      ASSERT_TRUE(waitForLog("[command line] main window has been opened", ++windows)) << log();
      ::kill(owner, SIGTERM);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (said() != "closing" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    } else {
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      owner = ::fork();
      ASSERT_GE(owner, 0);
      if (owner == 0) {
        ::close(ready[0]);
        auto channel = std::make_unique<Owner>();
        IPC::ChannelOptions options;
        options.folder = run;
        channel->setChannelOptions(options);
        channel->startListening(Application::Program::kInstanceName);
        if (c.point != Point::kRunning) channel->setClosing(true);
        if (c.point == Point::kQueueGone) channel->letGoOfTheQueue();
        (void)::write(ready[1], "r", 1);
        for (;;) ::pause();
      }
      ::close(ready[1]);
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      ::close(ready[0]);
    }
    const std::string state = said();
    ::kill(owner, SIGKILL);
    EXPECT_EQ(exitStatus(owner), 128 + SIGKILL);
    EXPECT_EQ(state, c.point == Point::kRunning ? "running" : "closing");

    const fs::path errors = root_ / "next.txt";
    const auto startedAt = std::chrono::steady_clock::now();
    const pid_t next = spawn({}, errors);
    EXPECT_TRUE(waitForLog("[command line] main window has been opened", ++windows)) << log();
    std::printf("[killed owner] %s: the next start opened its main window after %lld ms\n", c.label,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - startedAt)
                                           .count()));
    int status = 0;
    EXPECT_EQ(::waitpid(next, &status, WNOHANG), 0) << "the next start runs on as the program";
    ::kill(next, SIGTERM);
    EXPECT_EQ(exitStatus(next), 0);
    std::ifstream in(errors);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.find("did not take the command line"), std::string::npos) << text;
  }
}

// A restarted program waits for the instance it replaces, then becomes the
// primary itself instead of forwarding its command line.
TEST_F(Program, RestartTakesOverOnceTheOldPrimaryHasEnded) {
  const pid_t old = spawn({});
  ASSERT_TRUE(waitForLog("[command line] execute: "));

  const pid_t restarted = spawn({"--restart"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = 0;
  EXPECT_EQ(::waitpid(restarted, &status, WNOHANG), 0) << "the restart must wait, not forward and exit";

  ::kill(old, SIGTERM);
  EXPECT_EQ(exitStatus(old), 0);
  EXPECT_TRUE(waitForLog(std::string("[command line] execute: ") + QRV_PROGRAM + " --restart"));
  EXPECT_EQ(log().find("[MessageQueue] message received: "), std::string::npos);

  ::kill(restarted, SIGTERM);
  EXPECT_EQ(exitStatus(restarted), 0);
}

TEST_F(Program, HelpIsWrittenToStandardOutputAndEndsTheProgram) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(QRV_PROGRAM), const_cast<char*>("--help"), nullptr};
  std::vector<char*> envp;
  for (auto& e : env_) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, QRV_PROGRAM, &actions, nullptr, argv, envp.data()), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  EXPECT_EQ(exitStatus(pid), 0);
  EXPECT_EQ(text.rfind("\nUSAGE: QRV [option]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n\nEXAMPLE:\n\tQRV --join 2-811-111 -n \"myName myLastName\"\n"), std::string::npos);
  // No instance was started.
  EXPECT_FALSE(fs::exists(root_ / ".qrv" / "QRV.log"));
}

// A runtime folder too deep for the page sandbox's sockets ends the start
// with one line and exit code 1, before any instance, log or crash report.
TEST_F(Program, ARuntimeFolderTooLongForItsSocketsEndsTheStartWithOneLine) {
  const fs::path deep = root_ / std::string(90, 'r');
  fs::create_directories(deep);
  fs::permissions(deep, fs::perms::owner_all);
  for (auto& e : env_) {
    if (e.rfind("XDG_RUNTIME_DIR=", 0) == 0) e = "XDG_RUNTIME_DIR=" + deep.string();
  }
  const fs::path errors = root_ / "stderr.txt";
  EXPECT_EQ(exitStatus(spawn({}, errors)), 1);
  std::ifstream in(errors);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, "The runtime folder " + deep.string() + " is " + std::to_string(deep.string().size()) +
                      " characters long, too long for the program's sockets below it (at most 80): set "
                      "XDG_RUNTIME_DIR to a shorter folder.\n");
  EXPECT_FALSE(fs::exists(root_ / ".qrv" / "QRV.log"));
  EXPECT_FALSE(fs::exists(root_ / "data" / "QRV" / "crashpad"));
  EXPECT_TRUE(fs::is_empty(deep));
}

TEST_F(Program, WithSeveralInstancesAllowedEachIsPrimary) {
  env_.push_back("QRV_MULTIPLE_INSTANCES=");
  const pid_t first = spawn({});
  ASSERT_TRUE(waitForLog("[command line] execute: "));
  const pid_t second = spawn({"second"});
  EXPECT_TRUE(waitForLog(std::string("[command line] execute: ") + QRV_PROGRAM + " second"));
  EXPECT_EQ(log().find("[MessageQueue] The message has been sent"), std::string::npos);
  ::kill(first, SIGTERM);
  ::kill(second, SIGTERM);
  EXPECT_EQ(exitStatus(first), 0);
  EXPECT_EQ(exitStatus(second), 0);
}

// Without a display the main window opens on the headless back end, with the
// script root its page needs, and its page's registration reaches the
// command line.
TEST_F(Program, StartOpensTheMainWindowHeadless) {
  const pid_t pid = spawn({});
  ASSERT_TRUE(waitForLog("[command line] main window has been opened"));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(exitStatus(pid), 0);

  const std::string text = log();
  const size_t root = text.find("[EVT] [ScriptOM.cpp");
  const size_t window = text.find("] [om] MainWindow ctor: ");
  const size_t opened = text.find("[command line] main window has been opened");
  const size_t gone = text.find("] [om] MainWindow dtor.");
  const size_t hostEnd = text.find("] [om] SciterUIHost dtor");
  ASSERT_NE(root, std::string::npos);
  ASSERT_NE(window, std::string::npos);
  EXPECT_NE(text.find("[EVT] [SciterUIHos"), std::string::npos);
  EXPECT_LT(root, window);
  EXPECT_LT(window, opened);
  EXPECT_LT(opened, gone);
  EXPECT_NE(hostEnd, std::string::npos);
  EXPECT_NE(text.find("[om] ScriptOM dtor: "), std::string::npos);
  // The real meeting client came up with the SDK and went down with it.
  const size_t added = text.find("added sdk module - meeting_client");
  const size_t started = text.find("[SDK] MeetingLobby::start succeeded (");
  const size_t stopped = text.find("[SDK] MeetingLobby::stop completed successfully(");
  ASSERT_NE(added, std::string::npos);
  ASSERT_NE(started, std::string::npos);
  ASSERT_NE(stopped, std::string::npos);
  EXPECT_LT(added, started);
  EXPECT_LT(started, stopped);
  EXPECT_NE(text.find("Trelbix API stopped"), std::string::npos);
}

}  // namespace
