// The record of one attached file: its state from the message's entry, the
// files it keeps in its folder, and the open, save and cancel rules around a
// download.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "remotefile/Attachment.h"

namespace fs = std::filesystem;
using RemoteFile::Attachment;

namespace remotefile_attachment_test {

class AttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string made = (fs::temp_directory_path() / "qrv_att_XXXXXX").string();
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    folder = made;
    services->startDownload = [this](Attachment& a) {
      started.push_back(a.key());
      return accept;
    };
    services->stopDownload = [this](Attachment& a) { stopped.push_back(a.key()); };
    services->open = [this](const fs::path& p) {
      opened.push_back(p);
      return true;
    };
    services->changed = [this](const std::string& key) { changed.push_back(key); };
  }
  void TearDown() override { fs::remove_all(folder); }

  static Attachment::Entry entry(const std::string& name, uint64_t size, uint32_t status = 4,
                                 const std::string& sid = "sid-1") {
    Attachment::Entry e;
    e.sid = sid;
    e.name = name;
    e.size = size;
    e.status = status;
    return e;
  }
  std::unique_ptr<Attachment> make(const Attachment::Entry& e) {
    return std::make_unique<Attachment>(e, 77, 0, folder, Attachment::ChatKey{}, services);
  }
  // The storage client wrote the file and reported the end.
  static void finish(Attachment& a, const std::string& content = "data") {
    std::ofstream(a.filePath(), std::ios::binary) << content;
    a.onDownloadFinished(true);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder;
  std::shared_ptr<RemoteFile::AttachmentServices> services = std::make_shared<RemoteFile::AttachmentServices>();
  bool accept = true;
  std::vector<std::string> started, stopped, changed;
  std::vector<fs::path> opened;
};

TEST_F(AttachmentTest, TheEntryDecidesTheStateAndWhetherAPictureDownloadsAtOnce) {
  struct Row {
    const char* name;
    uint64_t size;
    uint32_t status;
    int32_t state;
    bool downloads;
  };
  const Row rows[] = {
      {"Setup.EXE", 5, 4, RemoteFile::AttachmentStatusUnsafe, false},
      {"run.desktop", 5, 4, RemoteFile::AttachmentStatusUnsafe, false},
      {"tool.AppImage", 5, 4, RemoteFile::AttachmentStatusUnsafe, false},
      {"x.sh", 5, 4, RemoteFile::AttachmentStatusUnsafe, false},
      {"photo.JPG", 5, 4, RemoteFile::AttachmentStatusDownloading, true},
      {"archive", 5, 4, RemoteFile::AttachmentStatusReadyForDownload, false},
      {"big.zip", 314'572'800, 4, RemoteFile::AttachmentStatusReadyForDownload, false},
      {"big.zip", 314'572'801, 4, RemoteFile::AttachmentStatusTooBig, false},
      {"big.zip", 4ull << 30, 4, RemoteFile::AttachmentStatusTooBig, false},
      {"huge.png", 4ull << 30, 4, RemoteFile::AttachmentStatusTooBig, false},
      {"later.zip", 5, 3, RemoteFile::AttachmentStatusServerPending, false},
      {"broken.zip", 5, 6, RemoteFile::AttachmentStatusFailed, false},
      {"odd.zip", 5, 9, RemoteFile::AttachmentStatusNone, false},
  };
  for (const Row& row : rows) {
    started.clear();
    auto a = make(entry(row.name, row.size, row.status));
    EXPECT_EQ(a->state(), row.state) << row.name << " " << row.size;
    EXPECT_EQ(started.size(), row.downloads ? 1u : 0u) << row.name;
    if (row.state != RemoteFile::AttachmentStatusDownloading) {
      EXPECT_EQ(a->progress(), -1) << row.name;
    }
  }
}

TEST_F(AttachmentTest, NamesFromTheNetworkStayInsideTheAttachmentFolder) {
  auto a = make(entry("../x", 5, 4, ".."));
  EXPECT_EQ(a->folderPath(), folder / "_");
  EXPECT_EQ(a->filePath(), folder / "_" / ".._x");
  ASSERT_TRUE(a->download());
  finish(*a);
  EXPECT_TRUE(fs::exists(folder / "_" / ".._x"));
  std::vector<fs::path> entries(fs::directory_iterator(folder), fs::directory_iterator{});
  EXPECT_EQ(entries, std::vector<fs::path>{folder / "_"});

  // Without a storage id there is no folder, and nothing is fetched.
  auto none = make(entry("a.txt", 5, 4, ""));
  EXPECT_TRUE(none->folderPath().empty());
  EXPECT_FALSE(none->download());
}

TEST_F(AttachmentTest, ASendersOwnCopyIsReadyAndRememberedInThePathFile) {
  const fs::path own = folder / "own.pdf";
  std::ofstream(own) << "pdf";
  Attachment::Entry e = entry("own.pdf", 3);
  e.localPath = own.string();
  auto a = make(e);
  EXPECT_EQ(a->state(), RemoteFile::AttachmentStatusReady);
  EXPECT_EQ(read(a->pathFilePath()), own.string());
  EXPECT_EQ(a->path(), own);

  // The entry's path is gone from a later message copy: the path file keeps it.
  a->update(entry("own.pdf", 3));
  EXPECT_EQ(a->state(), RemoteFile::AttachmentStatusReady);
  EXPECT_EQ(a->path(), own);
  // The copy went away: the path file goes too.
  fs::remove(own);
  a->update(entry("own.pdf", 3));
  EXPECT_EQ(a->state(), RemoteFile::AttachmentStatusReadyForDownload);
  EXPECT_FALSE(fs::exists(a->pathFilePath()));
  EXPECT_TRUE(a->path().empty());
}

TEST_F(AttachmentTest, LaunchAndSaveWaitForTheDownloadOnce) {
  auto a = make(entry("report.pdf", 10));
  const fs::path first = folder / "first.pdf", second = folder / "second.pdf";
  EXPECT_FALSE(a->launch());
  EXPECT_EQ(a->state(), RemoteFile::AttachmentStatusDownloading);
  EXPECT_EQ(a->progress(), 0);  // size not known yet
  a->onDownloadProgress(5, 10);
  EXPECT_DOUBLE_EQ(a->progress(), 0.5);
  EXPECT_FALSE(a->launch());  // starts nothing new
  // The message changes meanwhile (another copy of it arrives): the
  // download goes on.
  a->update(entry("report.pdf", 10));
  EXPECT_EQ(a->state(), RemoteFile::AttachmentStatusDownloading);
  EXPECT_FALSE(a->saveTo(first));
  EXPECT_FALSE(a->saveTo(second));  // a pending copy keeps its target
  EXPECT_EQ(started.size(), 1u);
  finish(*a, "report");
  EXPECT_EQ(a->state(), RemoteFile::AttachmentStatusReady);
  EXPECT_EQ(opened, std::vector<fs::path>{a->filePath()});
  EXPECT_EQ(read(first), "report");
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(changed, std::vector<std::string>{"sid-1"});
  EXPECT_FALSE(a->launchPending());
  EXPECT_TRUE(a->savePath().empty());
  // Once on disk, both act at once.
  EXPECT_TRUE(a->saveTo(second));
  EXPECT_EQ(read(second), "report");
  EXPECT_TRUE(a->launch());
  EXPECT_EQ(opened.size(), 2u);
  // A copy that cannot be written fails and leaves the file.
  EXPECT_FALSE(a->saveTo(folder / "missing" / "x.pdf"));
  EXPECT_EQ(read(a->filePath()), "report");
}

TEST_F(AttachmentTest, ASaveRecordsWhereTheCopyWentOrWhyItFailed) {
  auto a = make(entry("notes.txt", 5));
  const fs::path first = folder / "first.txt";
  // A copy made once the download is done: no change of its own beyond the
  // download's.
  EXPECT_FALSE(a->saveTo(first));
  EXPECT_TRUE(a->savedTo().empty());
  finish(*a, "notes");
  EXPECT_EQ(a->savedTo(), first);
  EXPECT_EQ(a->saveFailure(), RemoteFile::DownloadFailure::None);
  EXPECT_EQ(changed.size(), 1u);

  // With the file on disk, each save changes the record with its outcome.
  const struct {
    const char* label;
    fs::path target;
    bool saved;
    RemoteFile::DownloadFailure failure;
  } cases[] = {
      {"a missing folder", folder / "missing" / "x.txt", false, RemoteFile::DownloadFailure::NotWritable},
      {"a folder in the way", folder, false, RemoteFile::DownloadFailure::NotWritable},
      {"a good folder", folder / "second.txt", true, RemoteFile::DownloadFailure::None},
  };
  for (const auto& c : cases) {
    const size_t before = changed.size();
    EXPECT_EQ(a->saveTo(c.target), c.saved) << c.label;
    EXPECT_EQ(a->saveFailure(), c.failure) << c.label;
    EXPECT_EQ(a->savedTo(), c.saved ? c.target : fs::path()) << c.label;
    EXPECT_EQ(changed.size(), before + 1) << c.label;
  }
  EXPECT_EQ(read(folder / "second.txt"), "notes");
}

TEST_F(AttachmentTest, CancelOnlyWhileDownloadingAndItDropsWhatWasPending) {
  auto a = make(entry("song.mp3", 10));
  EXPECT_FALSE(a->cancel());
  EXPECT_FALSE(a->launch());
  EXPECT_FALSE(a->saveTo(folder / "copy.mp3"));
  ASSERT_EQ(a->state(), RemoteFile::AttachmentStatusDownloading);
  EXPECT_TRUE(a->cancel());
  EXPECT_EQ(a->state(), RemoteFile::AttachmentStatusReadyForDownload);
  EXPECT_EQ(stopped, std::vector<std::string>{"sid-1"});
  EXPECT_FALSE(a->launchPending());
  EXPECT_TRUE(a->savePath().empty());

  // A failed download: state 7, nothing opened or copied; a retry is allowed.
  EXPECT_FALSE(a->launch());
  a->onDownloadFinished(false);
  EXPECT_EQ(a->state(), RemoteFile::AttachmentStatusFailed);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(a->download());

  // A refused download leaves the state; a record that goes mid-download
  // stops it.
  accept = false;
  auto b = make(entry("b.zip", 10, 4, "sid-2"));
  EXPECT_FALSE(b->download());
  EXPECT_EQ(b->state(), RemoteFile::AttachmentStatusReadyForDownload);
  accept = true;
  ASSERT_TRUE(b->download());
  b.reset();
  EXPECT_EQ(stopped.back(), "sid-2");
}

TEST_F(AttachmentTest, RunnableFilesAreNeverOpened) {
  // Blocked by name, even once a save has fetched it.
  auto a = make(entry("Setup.EXE", 10));
  EXPECT_FALSE(a->launch());
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(a->saveTo(folder / "copy.exe"));
  finish(*a);
  EXPECT_TRUE(fs::exists(folder / "copy.exe"));
  EXPECT_FALSE(a->launch());

  // Blocked by what the desktop takes the content for.
  services->contentType = [](const fs::path&) { return std::string("application/x-shellscript"); };
  auto b = make(entry("notes.txt", 10, 4, "sid-2"));
  ASSERT_TRUE(b->download());
  finish(*b, "#!/bin/sh\n");
  EXPECT_FALSE(b->launch());
  auto c = make(entry("notes.txt", 10, 4, "sid-2"));  // the same file seen again
  EXPECT_EQ(c->state(), RemoteFile::AttachmentStatusReady);
  EXPECT_FALSE(c->launch());
  EXPECT_TRUE(opened.empty());
}

}  // namespace remotefile_attachment_test
