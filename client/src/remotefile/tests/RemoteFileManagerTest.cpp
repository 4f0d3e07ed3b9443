// The remote-file manager's start: its worker makes the data folders under
// the data folder, clears the expired cache entries and hands the folders to
// the UI thread.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "remotefile/RemoteFileManager.h"

namespace fs = std::filesystem;

namespace remotefile_manager_test {

TEST(RemoteFileManager, StartMakesTheFoldersClearsTheCachesAndHandsTheFoldersOver) {
  std::string made = (fs::temp_directory_path() / "qrv_rfm_start_XXXXXX").string();
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const fs::path base = fs::path(made) / "QRV";
  const fs::path cache = base / "downloaded" / "link_preview_cache";
  fs::create_directories(cache);
  std::ofstream(cache / "old.png") << "x";
  std::ofstream(cache / "new.png") << "x";
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 2'592'000 - 60;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, (cache / "old.png").c_str(), times, 0), 0);

  Application::MessageWindow window;
  auto manager = std::make_shared<RemoteFile::RemoteFileManager>();
  manager->setDataFolder(base);
  std::optional<RemoteFile::DataFolders> handed;
  bool threadSeen = false;
  manager->setFoldersSink([&](const RemoteFile::DataFolders& folders) {
    handed = folders;
    // The caches are cleared before the folders are handed over.
    threadSeen = !fs::exists(cache / "old.png");
  });
  int ready = 0;
  manager->foldersReady.connect([&] {
    ++ready;
    Application::postQuitMessage(0);
  });
  manager->init();
  manager->start();
  Application::runMessageLoop();
  manager->stop();

  ASSERT_TRUE(handed);
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(handed->ready);
  EXPECT_EQ(handed->voicemail, base / "downloaded" / "voicemail");
  EXPECT_EQ(manager->folders().attachments, base / "downloaded" / "attachments");
  EXPECT_TRUE(fs::is_directory(base / "virtual_backgrounds" / "default"));
  EXPECT_TRUE(threadSeen);
  EXPECT_TRUE(fs::exists(cache / "new.png"));
  // The alias the avatar readers use.
  EXPECT_EQ(manager->getAvatar(5), manager->avatar(5));
  fs::remove_all(made);
}

}  // namespace remotefile_manager_test
