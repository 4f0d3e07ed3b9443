// Whole transfers against the local service's storage: a 70 KB file up and
// back down, through the service's faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include "qrv_test/LogCapture.h"
#include "TransferJournal.h"
#include "common/HTTPLoader.h"
#include "localservice/LocalServiceTest.h"

namespace qrv4d_test {
namespace {

using QRV4D::SCDownloader;
using QRV4D::SCUploader;
using QRV4D::StorageSettings;

// Gives each test a started worker loop, a journal, settings that point at the local service, and
// a source file of 70 * 1024 = 71,680 bytes whose content is also kept in memory for comparison.
class StorageTransfersTest : public Testing::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    settings.url = service.storageUrl();
    settings.containerSid = service.storageContainer();
    settings.authType = StorageSettings::AuthBasic;
    settings.authString = service.storageAuth();
    settings.ttl = 31536000;
    source = (service.stateDir() / "source.bin").string();
    content.resize(70 * 1024);
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so a block written at the
    // wrong offset shows: byte 0 is 0, while byte 256 is (33536 + 1) & 0xFF = 1.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    writeFile(source, content);
  }

  // An ASSERT here leaves only this helper; the calling test is marked failed but runs on.
  void fault(const std::string& json) {
    const auto reply = service.admin(Testing::LocalService::portOf(service.storageUrl()), "POST", "/_admin/faults", json);
    ASSERT_EQ(reply.status, 200) << json << ": " << reply.body;
  }

  // Uploads the source; answers the file id.
  std::string upload() {
    // A journal of its own leaves the fixture's untouched. It is declared before the uploader,
    // which refers to it, so the uploader's handle goes first.
    Journal j;
    auto up = make<Uploader>(worker.loop(), settings, j);
    up->upload(source, "source.bin");
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(j.waitFinal());
    EXPECT_EQ(up->state(), SCUploader::Done);
    return up->fileSid();
  }

  Worker worker;
  Journal journal;
  StorageSettings settings;
  std::string source;
  std::string content;
};

TEST_F(StorageTransfersTest, FileGoesUpAndComesBackWholeThroughFaults) {
  auto up = make<Uploader>(worker.loop(), settings, journal);
  up->upload(source, "");
  ASSERT_TRUE(journal.waitFinal());
  ASSERT_EQ(up->state(), SCUploader::Done);
  const std::string sid = up->fileSid();
  EXPECT_FALSE(sid.empty());
  // rfind with position 0 tries only the start of the string, so this checks for a prefix.
  EXPECT_EQ(up->publishUri().rfind(service.storageUrl() + "/p/", 0), 0u) << up->publishUri();
  journal.read([&] {
    // The whole path is compared, so a skipped, repeated or extra state fails. The final 200 is
    // what ended the wait.
    EXPECT_EQ(journal.transitions, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {2, 3}, {3, 200}}));
    EXPECT_GE(journal.reports.size(), 3u);
    // Strictly growing: a count reported twice fails as well.
    for (size_t i = 1; i < journal.reports.size(); ++i) EXPECT_GT(journal.reports[i], journal.reports[i - 1]);
    // The size check above does not end the test, and back() on an empty vector is undefined.
    if (!journal.reports.empty()) {
      EXPECT_EQ(journal.reports.back(), static_cast<uint64_t>(up->contentLength()));
    }
    return 0;
  });
  // The length counts more than the file's 71,680 bytes, and the last progress report equals it,
  // so upload progress is not an offset into the file.
  EXPECT_GT(up->contentLength(), static_cast<int64_t>(content.size()));

  // The connection drops after 10,000 bytes: they stay, and a resume asks
  // for the rest.
  const std::string local = (service.stateDir() / "copy.bin").string();
  // The raw string pieces close around the id, giving a path of /files/, the id and /data. The
  // fault can only be set now, as the id comes from the upload.
  fault(R"({"path": "/files/)" + sid + R"(/data", "fault": "drop_after", "bytes": 10000})");
  // Needed before each new transfer: waitFinal looks at the last recorded transition, so the
  // upload's 200 would satisfy the next wait at once.
  journal.clear();
  auto down = make<Downloader>(worker.loop(), settings, journal);
  down->downloadFile(local, sid);
  ASSERT_TRUE(journal.waitFinal());
  ASSERT_EQ(down->state(), SCDownloader::Failed);
  // The count of bytes written stops at the drop, while the expected size is still the whole
  // 71,680.
  EXPECT_EQ(down->written(), 10000u);
  EXPECT_EQ(down->expectedSize(), content.size());
  journal.read([&] {
    EXPECT_EQ(journal.errors.size(), 1u);
    if (!journal.errors.empty()) {
      EXPECT_EQ(journal.errors[0].kind, 4u);
    }
    return 0;
  });
  EXPECT_EQ(readFile(local), content.substr(0, 10000));

  // The failed state just recorded is final too, and would end the wait for the resumed transfer
  // early.
  journal.clear();
  down->resume();
  ASSERT_TRUE(journal.waitFinal());
  ASSERT_EQ(down->state(), SCDownloader::Done);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two 70 KB strings.
  EXPECT_TRUE(readFile(local) == content);
  journal.read([&] {
    // The first report after the resume is still 10,000: progress goes on from the kept bytes and
    // does not start from zero.
    if (!journal.reports.empty()) {
      EXPECT_EQ(journal.reports.front(), 10000u);
    }
    return 0;
  });

  // A continued download answered with the whole file starts it again.
  writeFile(local, content.substr(0, 5000));
  fault(R"({"path": "/files/)" + sid + R"(/data", "fault": "range_ignored"})");
  // sync returns once reset has run on the loop, so whatever reset records while running is
  // removed by the clear that follows.
  worker.sync([&] { down->reset(); });
  journal.clear();
  down->setResumeExisting(true);
  down->downloadFile(local, sid);
  ASSERT_TRUE(journal.waitFinal());
  ASSERT_EQ(down->state(), SCDownloader::Done);
  // The 5,000 bytes already there must not be counted or kept: the result is 71,680, not 76,680.
  EXPECT_EQ(down->written(), content.size());
  EXPECT_TRUE(readFile(local) == content);
}

TEST_F(StorageTransfersTest, ReplyWithoutATopLevelFileIdFails) {
  for (const char* kind : {"no_file_sid", "nested_file_sid"}) {
    SCOPED_TRACE(kind);
    // The first pass sends {"path": "/files", "fault": "no_file_sid"}, which is set before the
    // upload it is meant for.
    fault(std::string(R"({"path": "/files", "fault": ")") + kind + R"("})");
    journal.clear();
    auto up = make<Uploader>(worker.loop(), settings, journal);
    up->upload(source, "");
    ASSERT_TRUE(journal.waitFinal());
    EXPECT_EQ(up->state(), SCUploader::Failed);
    EXPECT_TRUE(up->fileSid().empty());
    journal.read([&] {
      EXPECT_EQ(journal.errors.size(), 1u);
      if (!journal.errors.empty()) {
        // The same kind as a refused reply, but with code 0, since here the message names the
        // trouble.
        EXPECT_EQ(journal.errors[0].kind, 3u);
        EXPECT_EQ(journal.errors[0].code, 0);
        EXPECT_EQ(journal.errors[0].message, "File SID not found in server response");
      }
      return 0;
    });
  }
  // The faults were used up.
  EXPECT_FALSE(upload().empty());
}

TEST_F(StorageTransfersTest, WrongCredentialsAreARefusedReply) {
  // Changed before the uploader is built from the settings. Each test has a fresh fixture, so the
  // others keep the right credentials.
  settings.authString = "storage-local:wrong";
  auto up = make<Uploader>(worker.loop(), settings, journal);
  up->upload(source, "");
  ASSERT_TRUE(journal.waitFinal());
  EXPECT_EQ(up->state(), SCUploader::Failed);
  journal.read([&] {
    EXPECT_EQ(journal.errors.size(), 1u);
    if (!journal.errors.empty()) {
      EXPECT_EQ(journal.errors[0].kind, 3u);
      // For a refusal the code carries the HTTP status, unlike the missing id above, where it is
      // 0.
      EXPECT_EQ(journal.errors[0].code, 401);
    }
    return 0;
  });
}

}  // namespace
}  // namespace qrv4d_test
