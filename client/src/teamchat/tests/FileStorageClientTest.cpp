// The file-storage client: which saves it takes and under which request id,
// how the chat model's transfer reports become notifications keyed by that
// id, and that a finished or failed transfer is forgotten.
#include "teamchat/FileStorageClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TeamClientFixture.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AttachmentDownloader.h"
#include "ucc/ui/AttachmentMessage.h"

namespace team_client_test {

// Records the notifications as short lines.
struct StorageObserver : FileStorage::FileStorageNotifications {
  void onUploadProgress(UCC::UI::AttachmentUploader*) override { log.push_back("upload progress"); }
  void onDownloadFailed(const std::string& id, uint32_t kind, int32_t code, const std::string& message,
                        const std::string& sid) override {
    log.push_back("failed " + id + " " + std::to_string(kind) + " " + std::to_string(code) + " " + message + " " +
                  sid);
  }
  void onDownloadProgress(const std::string& id, uint64_t received, uint64_t total, const std::string& sid) override {
    log.push_back("progress " + id + " " + std::to_string(received) + "/" + std::to_string(total) + " " + sid);
  }
  void onDownloadComplete(const std::string& id, uint64_t size, const std::string& sid) override {
    log.push_back("complete " + id + " " + std::to_string(size) + " " + sid);
  }
  Lines log;
};

class FileStorageClientTest : public TeamClientTest {
 protected:
  void SetUp() override {
    TeamClientTest::SetUp();
    storage.addObserver(&observer);
  }
  void TearDown() override {
    storage.removeObserver(&observer);
    TeamClientTest::TearDown();
  }
  // A downloader of a message with two files, "sid-a" (100 bytes) and
  // "sid-b" (50 bytes).
  UCC::UI::AttachmentDownloader* downloader(uint64_t ts) {
    RefObj::Ptr message = RefObj::Ptr::adopt(new UCC::UI::AMessage());
    auto* m = message.as<UCC::UI::AMessage>();
    m->ts.value = ts;
    UCC::UI::AttachmentMessage meta;
    meta.files.resize(2);
    meta.files[0].sid = "sid-a";
    meta.files[0].name = "a.txt";
    meta.files[0].size = 100;
    meta.files[1].sid = "sid-b";
    meta.files[1].name = "b.txt";
    meta.files[1].size = 50;
    meta.write(m->metaText);
    messages.push_back(message);
    return client->getDownloader(m, 0);
  }
  std::string path(const char* name) const { return ::testing::TempDir() + "/qrv-fsc-" + name; }

  FileStorage::FileStorageClient storage;
  StorageObserver observer;
  std::vector<RefObj::Ptr> messages;
};

TEST_F(FileStorageClientTest, SavesAreTakenOnlyFromIdleDownloadersUnderTheGivenOrANewId) {
  {
    qrv_test::ScopedCapture log;
    EXPECT_EQ(storage.saveAttachment(nullptr, path("none"), 0, "id"), "");
    EXPECT_TRUE(log->contains("FileStorageClient download error: downloader with status -1"));
  }
  UCC::UI::AttachmentDownloader* first = downloader(1000);
  ASSERT_NE(first, nullptr);
  const std::string id = storage.saveAttachment(first, path("first"), 1, "");
  ASSERT_EQ(id.size(), 36u) << id;
  EXPECT_EQ(id[14], '4') << "a version-4 UUID: " << id;
  EXPECT_EQ(storage.requestIdOf(first), id);
  EXPECT_EQ(first->currentItem(), 1);
  {
    qrv_test::ScopedCapture log;
    EXPECT_EQ(storage.saveAttachment(first, path("again"), 0, "other"), "") << "the downloader is busy";
    EXPECT_TRUE(log->contains("FileStorageClient download error: downloader with status 2"));
    EXPECT_EQ(storage.requestIdOf(first), id) << "nothing entered";
  }
  EXPECT_NE(storage.saveAttachment(downloader(1001), path("other"), 0, ""), id) << "each empty id gets its own";
}

TEST_F(FileStorageClientTest, ReportsOfTrackedSavesCarryTheirIdUntilTheyEnd) {
  UCC::UI::AttachmentDownloader* one = downloader(2000);
  UCC::UI::AttachmentDownloader* two = downloader(2001);
  UCC::UI::AttachmentDownloader* untracked = downloader(2002);
  ASSERT_EQ(storage.saveAttachment(one, path("one"), 0, "shared"), "shared");
  ASSERT_EQ(storage.saveAttachment(two, path("two"), 1, "shared"), "shared");

  storage.onDownloadProgress(untracked, 5);
  EXPECT_TRUE(observer.log.empty()) << "an untracked downloader is silent";

  storage.onDownloadProgress(one, 40);
  storage.onDownloadProgress(two, 10);
  EXPECT_EQ(observer.log, (Lines{"progress shared 40/100 sid-a", "progress shared 10/50 sid-b"}));

  // The first to finish takes the id out of the id map, and only itself
  // out of the downloaders: the second still reports under the id.
  observer.log.clear();
  storage.onDownloadFinished(one);
  storage.onDownloadProgress(one, 100);
  storage.onDownloadFailed(one, 4, 7, "again");
  storage.onDownloadProgress(two, 20);
  storage.onDownloadFailed(two, 3, 404, "gone");
  storage.onDownloadFinished(two);
  EXPECT_EQ(observer.log, (Lines{"complete shared 100 sid-a", "progress shared 20/50 sid-b",
                                 "failed shared 3 404 gone sid-b"}));
  EXPECT_EQ(storage.requestIdOf(one), "");
  EXPECT_EQ(storage.requestIdOf(two), "");
  EXPECT_EQ(storage.loaderCount(), 0u) << "an ended save with nothing queued starts nothing";

  // Every upload progress report is passed on, tracked or not.
  observer.log.clear();
  storage.onUploadProgress(static_cast<UCC::UI::AttachmentUploader*>(nullptr), uint64_t{3});
  storage.onUploadFinished(static_cast<UCC::UI::AttachmentUploader*>(nullptr));
  EXPECT_EQ(observer.log, (Lines{"upload progress"}));
}

}  // namespace team_client_test
