// Runs a copy of the built launcher in a temporary folder beside a stand-in
// client script, the way it is delivered, and checks what reaches the client.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Child {
  pid_t pid = -1;
  int in = -1;   // write end of the child's standard input
  int out = -1;  // read end of its standard output
  int err = -1;  // read end of its standard error
};

// Starts `path` with the given argv (argv[0] included) in folder `cwd`.
Child start(const fs::path& path, const std::vector<std::string>& argv,
            const fs::path& cwd) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(path.c_str(), args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  return Child{pid, in[1], out[0], err[0]};
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// The exit code of `pid`, or -1 when it did not end normally. The bound only
// turns a launcher that hangs into a failure instead of a stuck test run.
int waitExit(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "process did not end";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qrv-launcher-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    bin_ = root_ / "bin";
    work_ = root_ / "work";
    fs::create_directories(bin_);
    fs::create_directories(work_);
    fs::copy_file(QRV_LAUNCHER_PATH, bin_ / "QuorvaneLauncher");
    fs::permissions(bin_ / "QuorvaneLauncher", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(root_); }

  void writeClient(const std::string& script, fs::perms perms = fs::perms::owner_all) {
    std::ofstream(bin_ / "Quorvane") << script;
    fs::permissions(bin_ / "Quorvane", perms);
  }

  // Starts the launcher by its bare name from another folder, as a start
  // through PATH would: only its own executable path leads to the client.
  Child startLauncher(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"QuorvaneLauncher"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return start(bin_ / "QuorvaneLauncher", argv, work_);
  }

  Result runLauncher(const std::vector<std::string>& arguments) {
    Child child = startLauncher(arguments);
    ::close(child.in);
    Result result;
    result.exitCode = waitExit(child.pid);
    // Both streams reach their end once the launcher and the client are gone.
    result.out = readAll(child.out);
    result.err = readAll(child.err);
    return result;
  }

  std::string executingLine(const std::string& joined) const {
    return "Executing: " + (bin_ / "Quorvane").string() + " with: {" + joined + "}\n";
  }

  fs::path root_, bin_, work_;
};

// The stand-in writes each argument it received followed by a NUL.
constexpr const char* kEchoClient =
    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >&2\n";

TEST_F(LauncherTest, ClientReceivesEachArgumentUnchanged) {
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    const char* joined;
  };
  const Case cases[] = {
      {"help", {"--help"}, "--help"},
      {"argument with blanks", {"--help", "/tmp/My Meetings/notes 1.txt"},
       "--help /tmp/My Meetings/notes 1.txt"},
      {"no arguments", {}, ""},
      {"empty, blank runs, tab, quotes",
       {"", "a  b", "x\ty", "\"quoted\"", "it's"},
       " a  b x\ty \"quoted\" it's"},
  };
  writeClient(kEchoClient);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result result = runLauncher(c.arguments);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, executingLine(c.joined) + "OK\n");
    std::string expected;
    for (const std::string& a : c.arguments) expected += a + '\0';
    EXPECT_EQ(result.err, expected);
  }
}

TEST_F(LauncherTest, FailedStartReportsErrnoAsExitCode) {
  struct Case {
    const char* label;
    void (*prepare)(const fs::path& client);
    int error;
  };
  const Case cases[] = {
      {"no client program", [](const fs::path&) {}, ENOENT},
      {"client not executable",
       [](const fs::path& client) {
         std::ofstream(client) << kEchoClient;
         fs::permissions(client, fs::perms::owner_read | fs::perms::owner_write);
       },
       EACCES},
      {"client is a folder",
       [](const fs::path& client) { fs::create_directory(client); }, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(bin_ / "Quorvane");
    c.prepare(bin_ / "Quorvane");
    Result result = runLauncher({"--help", "a b"});
    EXPECT_EQ(result.exitCode, c.error);
    EXPECT_EQ(result.out,
              executingLine("--help a b") + "GLE=" + std::to_string(c.error) + "\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(LauncherTest, EndsWithoutWaitingForTheClient) {
  // The client blocks on its input until the launcher has ended, then fails.
  writeClient("#!/bin/sh\nread line\necho \"released $line\" >&2\nexit 7\n");
  Child child = startLauncher({"--help"});
  EXPECT_EQ(waitExit(child.pid), 0);

  const char release[] = "go\n";
  EXPECT_EQ(::write(child.in, release, sizeof release - 1),
            static_cast<ssize_t>(sizeof release - 1));
  ::close(child.in);
  EXPECT_EQ(readAll(child.out), executingLine("--help") + "OK\n");
  EXPECT_EQ(readAll(child.err), "released go\n");
}

}  // namespace
