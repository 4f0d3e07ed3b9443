// Attachment uploads and downloads against the local storage service:
// previews before their files, the alt text, a failure on the second of
// three files, progress without the multipart overhead and one activity
// per upload; downloads byte-identical by storage id and by publish
// address, the waits after breaks on the test clock, cancel deleting the
// part file, sender's names kept inside the folder, and publish addresses
// that are never connected to.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ClockSteps.h"
#include "ServiceTest.h"
#include "TwoLoops.h"
#include "common/SOM.h"
#include "ucc/ui/DefaultResolver.h"
#include "qrv_test/LogCapture.h"
#include "common/tests/ScriptedServer.h"
#include "localservice/LocalService.h"
#include "ucc/ui/AttachmentDownloader.h"
#include "ucc/ui/AttachmentMessage.h"
#include "ucc/ui/AttachmentUploader.h"
#include "ucc/ui/UIClock.h"

namespace attachments_server_test {

using namespace ucc_ui_test;
using UCC::UI::AMessage;
using UCC::UI::AttachmentDownloader;
using UCC::UI::AttachmentMessage;
using UCC::UI::AttachmentUploader;
using UCC::UI::UIClock;
namespace fs = std::filesystem;

// The send transaction as the uploader sees it, recording its calls.
class RecordingTransaction : public RefObj, public AttachmentUploader::Transaction {
 public:
  RecordingTransaction() : m_message(RefObj::Ptr::adopt(new AMessage())) {
    // A fixed timestamp, by which the first upload test later asks the client for this message's
    // uploader.
    m_message.as<AMessage>()->ts.value = 77;
  }
  RefObj* object() override { return this; }
  AMessage* message() override { return m_message.as<AMessage>(); }
  void setUploadInfo(const std::string& alt, const std::string& pending, const std::string& failed) override {
    altText = alt;
    pendingMeta = pending;
    failedMeta = failed;
  }
  void onUploadProgress(uint64_t done, uint64_t total) override { progress.emplace_back(done, total); }
  void commit(const std::string& meta, bool ready) override {
    ++commits;
    finalMeta = meta;
    allReady = ready;
  }

  std::string altText, pendingMeta, failedMeta, finalMeta;
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  int commits = 0;
  bool allReady = false;

 private:
  RefObj::Ptr m_message;
};

// Reads in binary mode, so that comparing two results compares the files byte for byte.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AttachmentsServer : public ServiceTest {
 protected:
  // The base class starts first because the storage address and credentials come from its service.
  // The storage settings are then handed to the client on its loop, before a test uploads
  // anything.
  void SetUp() override {
    ServiceTest::SetUp();
    fs::create_directories(dir / "files");
    fs::create_directories(dir / "down");
    loops = std::make_unique<TwoLoops>();
    UCC::StorageInfo storage;
    storage.url = service->storageUrl();
    while (!storage.url.empty() && storage.url.back() == '/')
      storage.url.pop_back();
    storage.container = "chat";
    storage.number = 1;  // Basic
    storage.third = service->storageAuth();
    onLoop([&] { client().setServerStorage(storage); });
  }
  // Drops the tests' references on the loop, where these objects are used, while the loop can
  // still run tasks.
  void beforeStop() override {
    onLoop([&] {
      held.clear();
      uploaders.clear();
    });
  }

  // Writes a file with a repeatable pattern and returns its path. A byte depends on its position
  // and the length of the name: for "a" the first three are 1, 132 and 7 (263 & 0xFF). The pattern
  // repeats after 256 bytes, and names of equal length give equal contents.
  fs::path file(const std::string& name, size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
      data[i] = static_cast<char>((i * 131 + name.size()) & 0xFF);
    const fs::path path = dir / "files" / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  void fault(const std::string& spec) { EXPECT_EQ(service->admin(storagePort(), "POST", "/_admin/faults", spec).status, 200); }
  unsigned short storagePort() { return Testing::LocalService::portOf(service->storageUrl()); }

  // Uploads the files and waits for the commit.
  RecordingTransaction* upload(const std::vector<AttachmentUploader::FileDescription>& files) {
    auto* t = new RecordingTransaction();
    onLoop([&] {
      held.push_back(RefObj::Ptr::adopt(t));
      auto* u = new AttachmentUploader(client().net(), t);
      // Registered with the client before attachFiles() starts the work, so the client knows the
      // uploader from its first step.
      client().addUploader(u);
      uploaders.push_back(RefObj::Ptr::adopt(u));  // kept past its end
      u->attachFiles(files);
    });
    // The count is read on the loop, so the read cannot interleave with a commit running there.
    EXPECT_TRUE(eventually([&] {
      int c = 0;
      onLoop([&] { c = t->commits; });
      return c > 0;
    }));
    loops->settle();
    return t;
  }
  // Puts the committed meta into a fresh message, since AttachmentMessage is built from a message
  // and not from bare text. Tests thus check the result as a receiver would read it.
  AttachmentMessage committed(RecordingTransaction* t) {
    RefObj::Ptr m = RefObj::Ptr::adopt(new AMessage());
    onLoop([&] { m.as<AMessage>()->metaText = t->finalMeta; });
    return AttachmentMessage(m.as<AMessage>());
  }
  // Counts activity starts in the client's log; tests compare it before and after an upload, as
  // earlier work may have added entries.
  size_t ioBusy() { return client().uiLog.count("io busy"); }

  // A message whose attachment meta holds these items.
  AMessage* messageWith(const std::vector<AttachmentMessage::File>& files, uint64_t ts) {
    AttachmentMessage meta;
    meta.attachmentType = AttachmentMessage::kFile;
    meta.files = files;
    auto* m = new AMessage();
    m->ts.value = ts;
    meta.write(m->metaText);
    onLoop([&] { held.push_back(RefObj::Ptr::adopt(m)); });
    return m;
  }
  AttachmentDownloader* downloader(AMessage* m, int32_t index = 0) {
    AttachmentDownloader* d = nullptr;
    onLoop([&] { d = client().getDownloader(m, index); });
    return d;
  }
  uint32_t stateOf(AttachmentDownloader* d) {
    uint32_t s = 0;
    onLoop([&] { s = d->downloadState(); });
    return s;
  }
  // Polls for the state; a state that is entered and left between two polls can be missed, so
  // tests wait for states that last.
  bool until(AttachmentDownloader* d, uint32_t state) {
    return eventually([&] { return stateOf(d) == state; });
  }

  // The bytes the last upload counts as sent for each file index.
  std::vector<uint64_t> sentPerFile(size_t count) {
    std::vector<uint64_t> out;
    onLoop([&] {
      // Works on a finished upload only because upload() keeps a reference to each uploader;
      // without an earlier upload, back() would have nothing to return.
      auto* u = uploaders.back().as<AttachmentUploader>();
      for (uint32_t i = 0; i < count; ++i) out.push_back(u->uploadedBytes(i));
    });
    return out;
  }

  std::vector<RefObj::Ptr> held;
  std::vector<RefObj::Ptr> uploaders;
};

TEST_F(AttachmentsServer, FilesUploadWithTheirPreviewsFirstAndCommitReady) {
  qrv_test::ScopedCapture log;
  const size_t busyBefore = ioBusy();
  // Only the first file has a preview, 500 bytes beside its own 3000. The sizes differ widely,
  // down to a single byte, so that bytes counted for the wrong file would show.
  RecordingTransaction* t = upload({{file("a", 3000).string(), "a", AttachmentMessage::kImage, 10, 20, 0,
                                     file("a.thumb", 500).string(), 5, 6},
                                    {file("b", 70000).string(), "b"},
                                    {file("c", 1).string(), "c"}});
  EXPECT_EQ(t->altText, "a, b, c");
  EXPECT_TRUE(t->allReady);
  EXPECT_EQ(t->commits, 1);
  const AttachmentMessage meta = committed(t);
  ASSERT_EQ(meta.files.size(), 3u);
  for (const auto& f : meta.files) {
    EXPECT_EQ(f.status, AttachmentMessage::kReady) << f.name;
    EXPECT_FALSE(f.sid.empty()) << f.name;
    EXPECT_FALSE(f.publishURI.empty()) << f.name;
  }
  EXPECT_FALSE(meta.files[0].previewSid.empty());
  EXPECT_EQ(meta.files[0].previewSize, 500u);
  EXPECT_EQ(meta.files[1].size, 70000u);
  // A finished file counts whole, its preview included; an index past the
  // list counts nothing.
  EXPECT_EQ(sentPerFile(4), (std::vector<uint64_t>{3500, 70000, 1, 0}));
  std::vector<std::string> order;
  for (const std::string& m : log->messages())
    if (m.rfind("UCC:: start upload ", 0) == 0)
      order.push_back(m.substr(0, m.find(']') + 1));
  EXPECT_EQ(order, (std::vector<std::string>{"UCC:: start upload preview [a]", "UCC:: start upload attachment [a]",
                                             "UCC:: start upload attachment [b]", "UCC:: start upload attachment [c]"}));
  // Progress counts file bytes only and never passes the total.
  uint64_t last = 0;
  for (const auto& [done, total] : t->progress) {
    // The total is 73501 in each report: 3000 and 500 for the first file with its preview, 70000
    // and 1 for the others. A larger figure would mean that request overhead had been counted.
    EXPECT_EQ(total, 3000u + 500u + 70000u + 1u);
    EXPECT_LE(done, total);
    EXPECT_GE(done, last);
    last = done;
  }
  EXPECT_EQ(ioBusy(), busyBefore + 1) << "one activity for the whole upload";
  onLoop([&] { EXPECT_EQ(client().findUploader(77), nullptr) << "the root forgot the finished uploader"; });
}

TEST_F(AttachmentsServer, AFailureOnTheSecondOfThreeFilesCommitsReadyFailedFailed) {
  // The skip lets the first matching request through, so the first file succeeds and the fault
  // strikes at the second.
  fault(R"({"path": "/files", "fault": "status", "status": 500, "skip": 1})");
  RecordingTransaction* t = upload({{file("one", 10).string(), "one"},
                                    {file("two", 10).string(), "two"},
                                    {file("three", 10).string(), "three"}});
  EXPECT_FALSE(t->allReady);
  const AttachmentMessage meta = committed(t);
  ASSERT_EQ(meta.files.size(), 3u);
  EXPECT_EQ(meta.files[0].status, AttachmentMessage::kReady);
  EXPECT_EQ(meta.files[1].status, AttachmentMessage::kFailed);
  EXPECT_EQ(meta.files[2].status, AttachmentMessage::kFailed);
  // The failed variant of the meta was handed over through setUploadInfo(), apart from the meta of
  // the commit.
  EXPECT_NE(t->failedMeta.find("\"failed\""), std::string::npos);
  // The upload stopped in the second file: the first counts whole, the
  // second what was sent of it, the third nothing.
  const std::vector<uint64_t> sent = sentPerFile(3);
  EXPECT_EQ(sent[0], 10u);
  // Only an upper bound, because how much of the second file went out before the error is not
  // fixed.
  EXPECT_LE(sent[1], 10u);
  EXPECT_EQ(sent[2], 0u);

  // An unreadable file: size 0 in the meta, the upload fails.
  RecordingTransaction* missing = upload({{(dir / "files" / "none").string(), "none"}});
  EXPECT_FALSE(missing->allReady);
  EXPECT_EQ(committed(missing).files.at(0).size, 0u);
}

TEST_F(AttachmentsServer, DownloadsAreByteIdenticalBySidAndByPublishURI) {
  RecordingTransaction* t = upload({{file("doc.bin", 200000).string(), "doc.bin"}});
  ASSERT_TRUE(t->allReady);
  AttachmentMessage::File item = committed(t).files.at(0);
  const std::string original = readAll(dir / "files" / "doc.bin");
  struct Case {
    const char* label;
    bool withURI;
  };
  for (const Case c : {Case{"by sid", false}, Case{"by publish URI", true}}) {
    SCOPED_TRACE(c.label);
    // A copy for each case, so that clearing the address for the storage id case leaves the
    // uploaded item intact for the next one.
    AttachmentMessage::File f = item;
    if (!c.withURI)
      f.publishURI.clear();
    AMessage* m = messageWith({f}, c.withURI ? 1001 : 1002);
    AttachmentDownloader* d = downloader(m);
    const fs::path target = dir / "down" / (std::string(c.withURI ? "uri" : "sid") + ".bin");
    onLoop([&] { d->saveAs(target.string(), 0); });
    ASSERT_TRUE(until(d, AttachmentDownloader::kDone));
    EXPECT_EQ(readAll(target), original);
    // The data is collected under the name with ".part" added, which must be gone once the
    // download is done.
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
  }
}

TEST_F(AttachmentsServer, BreaksWaitFiveThenThirtySecondsAndDataBringsFiveBack) {
  RecordingTransaction* t = upload({{file("big.bin", 300000).string(), "big.bin"}});
  AttachmentMessage::File item = committed(t).files.at(0);
  // Without a publish address the download goes by storage id, which is the path the faults below
  // are set on.
  item.publishURI.clear();
  const std::string path = "/files/" + item.sid + "/data";
  // Three attempts break before a single byte arrives and the fourth runs through, which gives the
  // three waits of the loop below.
  fault(R"({"path": ")" + path + R"(", "fault": "drop_after", "bytes": 0, "count": 3})");
  AMessage* m = messageWith({item}, 2001);
  AttachmentDownloader* d = downloader(m);
  const fs::path target = dir / "down" / "big.bin";
  onLoop([&] { d->saveAs(target.string(), 0); });
  auto retries = [&] {
    uint32_t r = 0;
    onLoop([&] { r = d->retries(); });
    return r;
  };
  uint32_t breaks = 0;
  for (uint32_t wait : {5000u, 30000u, 30000u}) {
    SCOPED_TRACE(wait);
    ++breaks;
    // A break counts once the attempt before it has failed.
    ASSERT_TRUE(eventually([&] { return stateOf(d) == AttachmentDownloader::kWaiting && retries() == breaks; }));
    // Stops one millisecond short, for example at 4999 of 5000, to show that nothing starts early;
    // the single millisecond further down then completes the wait.
    ASSERT_TRUE(advanceClock(*loops, wait - 1));
    EXPECT_EQ(stateOf(d), AttachmentDownloader::kWaiting);
    EXPECT_EQ(retries(), breaks) << "no attempt before the wait is over";
    ASSERT_TRUE(advanceClock(*loops, 1));
  }
  ASSERT_TRUE(until(d, AttachmentDownloader::kDone));
  EXPECT_EQ(readAll(target), readAll(dir / "files" / "big.bin"));

  // A break after data has arrived waits 5 s again.
  fault(R"({"path": ")" + path + R"(", "fault": "drop_after", "bytes": 0, "count": 1})");
  fault(R"({"path": ")" + path + R"(", "fault": "drop_after", "bytes": 100000, "count": 1})");
  AMessage* m2 = messageWith({item}, 2002);
  AttachmentDownloader* d2 = downloader(m2);
  const fs::path target2 = dir / "down" / "big2.bin";
  onLoop([&] { d2->saveAs(target2.string(), 0); });
  ASSERT_TRUE(until(d2, AttachmentDownloader::kWaiting));
  ASSERT_TRUE(advanceClock(*loops, 5000));  // first break, no data: 5 s
  ASSERT_TRUE(eventually([&] {
    uint32_t r = 0;
    onLoop([&] { r = d2->retries(); });
    // The count is 1 and not 2 although this is the second break, because data arrived in between;
    // that is why the next wait is 5 s and not 30 s.
    return stateOf(d2) == AttachmentDownloader::kWaiting && r == 1;
  })) << "the second attempt broke after data";
  // What has arrived is kept in the part file during the wait.
  EXPECT_GE(fs::file_size(target2.string() + ".part"), 100000u);
  ASSERT_TRUE(advanceClock(*loops, 4999));
  EXPECT_EQ(stateOf(d2), AttachmentDownloader::kWaiting);
  ASSERT_TRUE(advanceClock(*loops, 1));
  ASSERT_TRUE(until(d2, AttachmentDownloader::kDone));
  EXPECT_EQ(readAll(target2), readAll(dir / "files" / "big.bin"));
}

TEST_F(AttachmentsServer, CancelDeletesThePartFileAndReportsNothingMore) {
  RecordingTransaction* t = upload({{file("c.bin", 300000).string(), "c.bin"}});
  AttachmentMessage::File item = committed(t).files.at(0);
  item.publishURI.clear();
  fault(R"({"path": "/files/)" + item.sid + R"(/data", "fault": "drop_after", "bytes": 100000})");
  AMessage* m = messageWith({item}, 3001);
  AttachmentDownloader* d = downloader(m);
  const fs::path target = dir / "down" / "c.bin";
  onLoop([&] { d->saveAs(target.string(), 0); });
  ASSERT_TRUE(until(d, AttachmentDownloader::kWaiting));
  EXPECT_TRUE(fs::exists(target.string() + ".part"));
  onLoop([&] { d->cancel(); });
  // Lets the work queued by the cancel finish before the folder is looked at.
  loops->settle();
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
  EXPECT_FALSE(fs::exists(target));
  // 30 s is the longest wait seen above, so a retry that had survived the cancel would have run by
  // now and changed the state or the folder.
  ASSERT_TRUE(advanceClock(*loops, 30000));
  EXPECT_EQ(stateOf(d), AttachmentDownloader::kCancelled);
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
  onLoop([&] { d->saveAs(target.string(), 0); });
  EXPECT_EQ(stateOf(d), AttachmentDownloader::kCancelled) << "a downloader runs once";
}

TEST_F(AttachmentsServer, SendersNamesStayInTheFolder) {
  struct Case {
    const char* name;
    const char* saved;
  };
  // The name is what follows the last slash or backslash, with control characters and escape
  // sequences taken out; if nothing usable is left, as with "" or "..", it becomes "attachment".
  // The literal of the "report" case is split because the "f" of "fdp" would otherwise be read as
  // another hex digit of the escape before it.
  const Case cases[] = {{"../../x", "x"}, {"/etc/x", "x"}, {"a\\b", "b"}, {"", "attachment"}, {"..", "attachment"},
                        {"ok name.txt", "ok name.txt"}, {"bad\x01\nname", "bad name"},
                        {"report\x1B[31m\xE2\x80\xAE" "fdp.exe", "reportfdp.exe"}, {"\x1B]0;x\a.", "attachment"}};
  for (const Case& c : cases)
    EXPECT_EQ(AttachmentDownloader::safeName(c.name), c.saved) << c.name;

  RecordingTransaction* t = upload({{file("n.bin", 1000).string(), "n.bin"}});
  AttachmentMessage::File item = committed(t).files.at(0);
  item.publishURI.clear();
  uint64_t ts = 4000;
  for (const char* name : {"../../x", "/etc/x", "a\\b", ""}) {
    SCOPED_TRACE(name);
    AttachmentMessage::File f = item;
    f.name = name;
    AMessage* m = messageWith({f}, ++ts);
    AttachmentDownloader* d = downloader(m);
    // Each name gets a folder of its own, since the first two both end up as "x" and would
    // otherwise meet in one place.
    const fs::path folder = dir / "down" / std::to_string(ts);
    fs::create_directories(folder);
    onLoop([&] {
      d->setFolder(folder.string());
      // An empty target makes the downloader build the path from the folder and the sender's name.
      d->saveAs("", 0);
    });
    ASSERT_TRUE(until(d, AttachmentDownloader::kDone));
    EXPECT_TRUE(fs::exists(folder / AttachmentDownloader::safeName(name)));
  }
  // Where "../../x" would have landed: two levels up from down/4001 is the test's own directory.
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_FALSE(fs::exists("/etc/x"));
}

TEST_F(AttachmentsServer, PublishURIsOutsideHTTPSAndThePolicyAreNeverConnectedTo) {
  qrv_test::ScriptedServer listener({});
  const std::string port = std::to_string(listener.port());
  struct Case {
    std::string uri;
    bool withSid;  // falls back to the storage id
  };
  RecordingTransaction* t = upload({{file("p.bin", 1000).string(), "p.bin"}});
  AttachmentMessage::File item = committed(t).files.at(0);
  const Case cases[] = {
      {"file:///etc/passwd", false},
      {"http://127.0.0.1:" + port + "/x", false},
      {"https://127.0.0.1:" + port + "/x", false},
      {"http://169.254.169.254/latest/meta-data", false},
      {"https://169.254.169.254/latest/meta-data", false},
      {"http://169.254.169.254/latest/meta-data", true},
  };
  uint64_t ts = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    AttachmentMessage::File f = item;
    f.publishURI = c.uri;
    // Without a storage id there is nothing to fall back to, so a refused address has to end in a
    // failure; the last case keeps its id and must still deliver the file.
    if (!c.withSid)
      f.sid.clear();
    AMessage* m = messageWith({f}, ++ts);
    AttachmentDownloader* d = downloader(m);
    const fs::path target = dir / "down" / ("p" + std::to_string(ts));
    onLoop([&] { d->saveAs(target.string(), 0); });
    ASSERT_TRUE(until(d, c.withSid ? AttachmentDownloader::kDone : AttachmentDownloader::kFailed));
    if (c.withSid) {
      EXPECT_EQ(readAll(target), readAll(dir / "files" / "p.bin"));
    }
  }
  EXPECT_EQ(listener.connections(), 0);
}

TEST_F(AttachmentsServer, TheLoginsStorageTokenUploadsAsBearer) {
  // Replaces the loops made in SetUp(), because this test logs in to the chat service instead of
  // being given its storage settings.
  loops = realLoops();
  qrv_test::ScopedCapture log;
  UCC::ConnectionInfo info;
  info.serverUrl = service->chatUrl();
  info.login = "1001";
  info.password = "ws-demo-token";
  onLoop([&] { client().start(info, false); });
  ASSERT_TRUE(eventually([&] {
    bool r = false;
    onLoop([&] { r = client().ready(); });
    return r;
  }));
  std::string token;
  onLoop([&] { token = client().serverStorage().third; });
  // The prefix shows that the login has replaced the credentials set in SetUp(). It also rules out
  // an empty token, which the search at the end would find in every log line.
  ASSERT_EQ(token.rfind("st-", 0), 0u);
  RecordingTransaction* t = upload({{file("bearer.bin", 1000).string(), "bearer.bin"}});
  EXPECT_TRUE(t->allReady);
  // The token must not appear in any line logged since before the login.
  for (const std::string& m : log->messages())
    EXPECT_EQ(m.find(token), std::string::npos) << m;
}

}  // namespace attachments_server_test
