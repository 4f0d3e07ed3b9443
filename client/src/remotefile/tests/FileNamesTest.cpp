// Names of network files and the data folders with their cache expiry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "remotefile/FileNames.h"

namespace fs = std::filesystem;

namespace remotefile_names_test {

fs::path tempFolder() {
  std::string folder = (fs::temp_directory_path() / "qrv_rfm_XXXXXX").string();
  EXPECT_NE(mkdtemp(folder.data()), nullptr);
  return folder;
}

TEST(SanitizeFileName, EveryNameStaysOneComponentInsideItsFolder) {
  const std::pair<const char*, const char*> rows[] = {
      {"photo.JPG", "photo.JPG"},
      {"../x", ".._x"},
      {"..", "_"},
      {".", "_"},
      {"", "_"},
      {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"...", "..."},
      {"Setup.EXE", "Setup.EXE"},
      // Controls and direction characters go first: nothing is left to
      // disguise the extension, and what they hid is judged as a name.
      {"report-evil\a\x1B\r\n\xE2\x80\xAEtxt.exe", "report-evil txt.exe"},
      {"\a.\x1B.", "_"},
      {"\r\n", "_"},
      {"a\x1B/", "a_"},
      // An escape sequence goes whole, not its ESC alone.
      {"report\x1B[31m.pdf", "report.pdf"},
  };
  for (const auto& [in, out] : rows) {
    EXPECT_EQ(RemoteFile::sanitizeFileName(in), out) << in;
    const fs::path joined = fs::path("/base") / RemoteFile::sanitizeFileName(in);
    EXPECT_EQ(joined.parent_path(), fs::path("/base")) << in;
  }
}

TEST(SanitizeUrlName, RemovesTheReservedCharactersAndKeepsUrlsApart) {
  const std::string name = RemoteFile::sanitizeUrlName("https://img.test/a\\b/c.png?x=1");
  EXPECT_EQ(name.rfind("httpsimg.testabc.pngx=1-", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string("httpsimg.testabc.pngx=1-").size() + 16);
  EXPECT_EQ(name.find_first_of("\\/:*?\"<>|"), std::string::npos);
  // The same URL names the same file in every run.
  EXPECT_EQ(name, RemoteFile::sanitizeUrlName("https://img.test/a\\b/c.png?x=1"));

  // URLs that differ only in removed characters, or beyond the cut, differ.
  const std::string longA = "https://img.test/" + std::string(400, 'a') + "/1.png";
  const std::string longB = "https://img.test/" + std::string(400, 'a') + "/2.png";
  const std::set<std::string> names = {
      RemoteFile::sanitizeUrlName("http://a.test/b"), RemoteFile::sanitizeUrlName("http:/a.test/b"),
      RemoteFile::sanitizeUrlName("http://a.test/b?"), RemoteFile::sanitizeUrlName(longA),
      RemoteFile::sanitizeUrlName(longB)};
  EXPECT_EQ(names.size(), 5u);
  for (const std::string& n : names) EXPECT_LE(n.size(), 200u + 17u) << n;

  // A cut never splits a character: 199 ASCII bytes, then two-byte ones.
  std::string wide = std::string(199, 'x');
  for (int i = 0; i < 10; ++i) wide += "\xC3\xA9";
  const std::string cut = RemoteFile::sanitizeUrlName(wide);
  EXPECT_EQ(cut.substr(0, cut.size() - 17), std::string(199, 'x'));

  // A long name can be written.
  const fs::path folder = tempFolder();
  std::ofstream(folder / RemoteFile::sanitizeUrlName(longA)) << "x";
  EXPECT_TRUE(fs::exists(folder / RemoteFile::sanitizeUrlName(longA)));
  fs::remove_all(folder);
}

void setAge(const fs::path& path, std::time_t now, long ageSeconds, bool link = false) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = now - ageSeconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0), 0) << path;
}

TEST(DataFolders, StartMakesTheNineFoldersAndClearsOnlyExpiredCacheEntries) {
  const fs::path base = tempFolder();
  const RemoteFile::DataFolders folders = RemoteFile::setUpFolders(base / "QRV");
  EXPECT_TRUE(folders.ready);
  for (const char* sub : {"avatars", "addons", "addons/video_effects", "virtual_backgrounds",
                          "virtual_backgrounds/default", "downloaded", "downloaded/attachments",
                          "downloaded/voicemail", "downloaded/link_preview_cache"})
    EXPECT_TRUE(fs::is_directory(base / "QRV" / sub)) << sub;
  EXPECT_EQ(folders.attachments, base / "QRV" / "downloaded" / "attachments");
  EXPECT_EQ(folders.voicemail, base / "QRV" / "downloaded" / "voicemail");
  EXPECT_EQ(folders.linkPreviewCache, base / "QRV" / "downloaded" / "link_preview_cache");
  EXPECT_EQ(folders.videoEffects, base / "QRV" / "addons" / "video_effects");

  const std::time_t now = std::time(nullptr);
  const auto fileNow = fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(now));
  const fs::path a = folders.attachments;
  // The linked folder is old, with a young file the link must not take along.
  const fs::path outside = base / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "k";
  fs::create_directories(a / "old-sid");
  std::ofstream(a / "old-sid" / "young-inside.txt") << "x";
  std::ofstream(a / "exact") << "x";
  std::ofstream(a / "young") << "x";
  fs::create_directory_symlink(outside, a / "link");
  setAge(a / "old-sid", now, 2'592'001);
  setAge(a / "exact", now, 2'592'000);
  setAge(a / "young", now, 10);
  setAge(outside, now, 9'000'000);
  setAge(a / "link", now, 2'592'100, true);

  EXPECT_EQ(RemoteFile::removeExpiredFiles(a, fileNow), 2);
  EXPECT_FALSE(fs::exists(a / "old-sid"));  // with everything below it
  EXPECT_TRUE(fs::exists(a / "exact"));
  EXPECT_TRUE(fs::exists(a / "young"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(a / "link")));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));

  // Folders that are not a plain absolute data folder are left alone.
  for (const fs::path& refused : {fs::path(), fs::path("relative"), fs::path("/"), base / "missing"})
    EXPECT_EQ(RemoteFile::removeExpiredFiles(refused, fileNow), 0) << refused;
  fs::remove_all(base);
}

TEST(DataFolders, AFolderThatCannotBeMadeStaysEmpty) {
  const fs::path base = tempFolder();
  std::ofstream(base / "downloaded") << "a file where a folder belongs";
  const RemoteFile::DataFolders folders = RemoteFile::setUpFolders(base);
  EXPECT_TRUE(folders.downloads.empty());
  EXPECT_TRUE(folders.attachments.empty());
  EXPECT_EQ(folders.avatars, base / "avatars");
  fs::remove_all(base);
}

}  // namespace remotefile_names_test
