// The file-storage client's own stored-file downloads against the local
// service's storage: a whole file is relayed by request id and leaves the
// loaders, and a download cut off midway is reported once and leaves no
// partial file behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TransferJournal.h"
#include "localservice/LocalServiceTest.h"
#include "teamchat/FileStorageClient.h"
#include "qrv_test/Eventually.h"

namespace file_storage_server_test {

using qrv4d_test::Journal;

// Collects the id-keyed notifications; they arrive on the client's loop.
struct Recorder : FileStorage::FileStorageNotifications {
  void onDownloadFailed(const std::string& id, uint32_t kind, int32_t, const std::string&,
                        const std::string& sid) override {
    add("failed " + id + " " + std::to_string(kind) + " " + sid);
  }
  void onDownloadComplete(const std::string& id, uint64_t size, const std::string& sid) override {
    add("complete " + id + " " + std::to_string(size) + " " + sid);
  }
  void add(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(line);
  }
  std::vector<std::string> read() {
    std::lock_guard<std::mutex> guard(lock);
    return lines;
  }
  std::mutex lock;
  std::vector<std::string> lines;
};

// Waits up to 30 s for the condition.
bool waitFor(const std::function<bool()>& done) {
  return qrv_test::eventually(done, std::chrono::seconds(30), std::chrono::milliseconds(10));
}

class FileStorageServerTest : public Testing::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    settings.url = service.storageUrl();
    settings.containerSid = service.storageContainer();
    settings.authType = QRV4D::StorageSettings::AuthBasic;
    settings.authString = service.storageAuth();
    content.resize(70 * 1024);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    const std::string source = (service.stateDir() / "source.bin").string();
    qrv4d_test::writeFile(source, content);
    Journal journal;
    auto up = qrv4d_test::make<qrv4d_test::Uploader>(worker.loop(), settings, journal);
    up->upload(source, "source.bin");
    ASSERT_TRUE(journal.waitFinal());
    sid = up->fileSid();
    ASSERT_FALSE(sid.empty());
    client.setStorageSettings(settings);
    client.addObserver(&recorder);
    client.start();
  }
  void TearDown() override {
    client.removeObserver(&recorder);
    LocalServiceTest::TearDown();
  }

  qrv4d_test::Worker worker;
  QRV4D::StorageSettings settings;
  std::string content;
  std::string sid;
  Recorder recorder;
  FileStorage::FileStorageClient client;
};

TEST_F(FileStorageServerTest, AStoredFileComesWholeOrLeavesNothingBehind) {
  const std::string whole = (service.stateDir() / "whole.bin").string();
  ASSERT_EQ(client.downloadStoredFile("req-1", whole, sid, ""), "req-1");
  ASSERT_TRUE(waitFor([&] { return !recorder.read().empty() && client.loaderCount() == 0; }));
  EXPECT_EQ(recorder.read(), (std::vector<std::string>{"complete req-1 " + std::to_string(content.size()) + " " + sid}));
  EXPECT_EQ(qrv4d_test::readFile(whole), content);

  // Cut off after 10,000 bytes: one failure, and the partial file goes with
  // the download.
  const auto reply = service.admin(Testing::LocalService::portOf(service.storageUrl()), "POST", "/_admin/faults",
                                   R"({"path": "/files/)" + sid + R"(/data", "fault": "drop_after", "bytes": 10000})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string cut = (service.stateDir() / "cut.bin").string();
  const std::string id = client.downloadStoredFile("", cut, sid, "");
  ASSERT_EQ(id.size(), 36u);
  ASSERT_TRUE(waitFor([&] { return recorder.read().size() == 2 && client.loaderCount() == 0; }));
  EXPECT_EQ(recorder.read().back(), "failed " + id + " 4 " + sid);
  EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(cut); })) << "the partial file is deleted";
}

}  // namespace file_storage_server_test
