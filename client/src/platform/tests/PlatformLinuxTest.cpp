#include "platform/PlatformLinux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "qrv_test/LogCapture.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Points HOME and the XDG variables at a fresh folder for one test.
class PlatformTest : public testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("qrv_platform_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    save("HOME");
    save("XDG_DATA_HOME");
    save("LC_ALL");
    save("LC_MESSAGES");
    save("LANG");
    save("PATH");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    fs::remove_all(root);
  }
  void save(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  fs::path root;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(PlatformTest, FoldersFollowTheEnvironment) {
  const fs::path home = root / "home";
  EXPECT_EQ(PlatformLinux::getAppDataFolder(), home / ".local/share/QRV");
  EXPECT_EQ(PlatformLinux::getLogFolder(), home / ".qrv");
  EXPECT_EQ(PlatformLinux::getLogFilePath(), home / ".qrv/QRV.log");

  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  EXPECT_EQ(PlatformLinux::getAppDataFolder(), root / "data/QRV");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);  // ignored, as the XDG rules say
  EXPECT_EQ(PlatformLinux::getAppDataFolder(), home / ".local/share/QRV");
  EXPECT_FALSE(fs::exists(home / ".local"));  // nothing is made by asking
}

TEST_F(PlatformTest, PreferencesPathAndReading) {
  qrv_test::ScopedCapture log;
  const fs::path folder = root / "home/.local/share/QRV";

  // First start: the folder and its parents are made, the file is missing.
  EXPECT_EQ(PlatformLinux::readPreferences(), "");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(log->contains("Reading preferences file " + (folder / "QRV.json").string()));
  EXPECT_TRUE(log->contains("Error opening preferences file " + (folder / "QRV.json").string()));
  for (const qrv_test::LogEntry& e : log->entries())
    if (e.message.rfind("Error opening preferences file", 0) == 0) {
      EXPECT_EQ(e.level, Log::WRN) << "a first start warns too";
    }

  const std::string content = "{\"general\":{}}\r\n";
  std::ofstream(folder / "QRV.json", std::ios::binary) << content;
  EXPECT_EQ(PlatformLinux::readPreferences(), content);
  fs::path path;
  ASSERT_TRUE(PlatformLinux::getPreferencesPath(path));
  EXPECT_EQ(path, folder / "QRV.json");

  // A data folder that cannot be made: the path is left alone.
  std::ofstream(root / "blocker") << "file";
  ::setenv("XDG_DATA_HOME", (root / "blocker/data").c_str(), 1);
  fs::path untouched = "unchanged";
  EXPECT_FALSE(PlatformLinux::getPreferencesPath(untouched));
  EXPECT_EQ(untouched, fs::path("unchanged"));
  EXPECT_TRUE(log->contains("Error creating folder " + (root / "blocker/data/QRV").string()));
  EXPECT_EQ(PlatformLinux::readPreferences(), "");
}

// A preferences path that names no regular file is refused unread, with the
// reason: a folder there once aborted every start, a FIFO hung it for good.
TEST_F(PlatformTest, PreferencesThatAreNoFileAreRefusedUnread) {
  const fs::path folder = root / "home/.local/share/QRV";
  const fs::path file = folder / "QRV.json";
  struct Row {
    const char* label;
    std::function<void()> make;
    std::string reason;
  };
  const Row rows[] = {
      {"a folder", [&] { fs::create_directories(file / "inside"); }, "a folder, not a file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::create_directories(folder);
    fs::remove_all(file);
    row.make();
    // Should the read block on the FIFO, a writer that comes and goes after
    // a while ends it, and the test fails instead of hanging.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!done) {
        if (std::chrono::steady_clock::now() > deadline) {
          const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    qrv_test::ScopedCapture log;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(PlatformLinux::readPreferences(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    done = true;
    watchdog.join();
    EXPECT_TRUE(log->contains("Error opening preferences file " + file.string() + ": " + row.reason));
    EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << "the path is left as it was";
  }
}

TEST_F(PlatformTest, Language) {
  struct Row {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* language;
  };
  const Row rows[] = {
      {"", "", "de_DE.UTF-8", "de"},
      {"", "fr_CA", "de_DE.UTF-8", "fr"},
      {"pt_BR.UTF-8", "fr_CA", "de_DE", "pt"},
      {"", "", "sr@latin", "sr"},
      {"", "", "fil_PH", "fil"},
      {"", "", "C.UTF-8", "en"},
      {"", "", "POSIX", "en"},
      {"", "", "", "en"},
      {"", "", "Deutsch", "en"},
  };
  qrv_test::ScopedCapture log;
  for (const Row& row : rows) {
    ::setenv("LC_ALL", row.lcAll, 1);
    ::setenv("LC_MESSAGES", row.lcMessages, 1);
    ::setenv("LANG", row.lang, 1);
    EXPECT_EQ(PlatformLinux::getOSLanguage(), row.language) << row.lang;
  }
  EXPECT_TRUE(log->contains("Error returning OS language: Deutsch"));
}

TEST_F(PlatformTest, SystemFacts) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const Utils::Version& version = PlatformLinux::instance().getOSVersion();
  EXPECT_EQ(std::string(names.release).rfind(std::to_string(version.major) + "." +
                                                 std::to_string(version.minor) + ".",
                                             0),
            0u)
      << names.release;
  EXPECT_GT(version.major, 0);
  EXPECT_FALSE(PlatformLinux::getOSName().empty());

  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";
  EXPECT_EQ(Platform::wideToUtf8(Platform::utf8ToWide(text)), text);
  EXPECT_EQ(Platform::utf8ToWide(text).size(), 7u);

  Platform& platform = PlatformLinux::instance();
  EXPECT_FALSE(platform.setBadge(3));
}

TEST_F(PlatformTest, OpenUrlPassesOneArgumentWithoutAShell) {
  // A stand-in xdg-open that records its arguments, one per line.
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  const fs::path out = root / "args";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string()
           << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string() << "'\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

  const std::string url = "https://example.test/a b?x=1&y=$(touch " + (root / "pwned").string() +
                          ");`id`";
  PlatformLinux::openUrl(url);
  // The opener runs in the background; wait for its record (bounded).
  for (int i = 0; i < 500 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(readAll(out), url + "\n");
  EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST_F(PlatformTest, InitLoggingWritesTheInstanceLines) {
  PlatformLinux::initLogging("normal", "0f8e5c6a-1b2c-4d3e-8f90-a1b2c3d4e5f6");
  const std::string text = readAll(root / "home/.qrv/QRV.log");
  const size_t first = text.find("] New application instance\n");
  const size_t second = text.find("] Installation ID: 0f8e5c6a-1b2c-4d3e-8f90-a1b2c3d4e5f6\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_TRUE(text.substr(0, text.find('\n') + 1).ends_with("] New application instance\n"));
}

}  // namespace
