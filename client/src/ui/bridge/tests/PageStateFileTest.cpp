#include "ui/bridge/PageStateFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace uie::bridge {
namespace {

namespace fs = std::filesystem;

class PageStateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qrv-state-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(PageStateFileTest, WritesAtomicallyAndKeepsOldStateOnBadInput) {
  PageStateFile file(dir + "/QRV/Quorvane state.json");
  EXPECT_EQ(file.read(), std::string());  // none yet
  ASSERT_TRUE(file.write(R"({"theme":"dark"})"));
  EXPECT_EQ(file.read(), std::string(R"({"theme":"dark"})"));

  std::string error;
  EXPECT_FALSE(file.write("{\"theme\":", &error));
  EXPECT_NE(error.find("not JSON"), std::string::npos) << error;
  EXPECT_FALSE(file.write(std::string(PageStateFile::kMaxBytes + 1, ' '), &error));
  EXPECT_EQ(file.read(), std::string(R"({"theme":"dark"})"));
  // No temporary file is left behind, and the state is the owner's alone.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir + "/QRV")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(fs::status(file.path()).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
}

TEST_F(PageStateFileTest, DefaultPathFollowsXdgDataHome) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string keep = saved ? saved : "";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  EXPECT_EQ(PageStateFile::defaultPath("Quorvane"), dir + "/QRV/Quorvane state.json");
  setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(PageStateFile::defaultPath("Quorvane"), "/home/u/.local/share/QRV/Quorvane state.json");
  setenv("HOME", home.c_str(), 1);
  if (saved) setenv("XDG_DATA_HOME", keep.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace uie::bridge
