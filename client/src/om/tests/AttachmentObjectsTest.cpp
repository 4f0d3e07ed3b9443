// The pages' view of attachments: "fetchData" of an attachment, the
// "FetchAttachmentResult" over its record, and the "PictureThumbnail" over
// the record's thumbnail with its load and release.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ManualWorker.h"
#include "PictureSamples.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "om/scriptom/ScriptOM.h"
#include "remotefile/Attachment.h"
#include "remotefile/PictureThumbnail.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "ui/engine/Atom.h"
#include "ui/engine/Binding.h"
#include "ui/engine/Image.h"

namespace fs = std::filesystem;
using RemoteFile::Attachment;

namespace attachment_objects_test {

// The manager's records as "fetchData" sees them.
class Records : public RemoteFile::IRemoteFileContainer {
 public:
  std::shared_ptr<RemoteFile::AvatarFile> avatar(uint64_t id) override {
    asked.push_back(id);
    auto found = avatars.find(id);
    return found == avatars.end() ? nullptr : found->second;
  }
  std::shared_ptr<Attachment> findAttachment(const std::string& key) const override {
    auto found = records.find(key);
    return found == records.end() ? nullptr : found->second;
  }
  void clearAttachments() override { records.clear(); }
  std::shared_ptr<RemoteFile::PictureThumbnail> getThumbnail(const fs::path&) override { return nullptr; }

  std::map<std::string, std::shared_ptr<Attachment>> records;
  std::map<uint64_t, std::shared_ptr<RemoteFile::AvatarFile>> avatars;
  std::vector<uint64_t> asked;
};

class AttachmentObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string made = (fs::temp_directory_path() / "qrv_om_att_XXXXXX").string();
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    folder = made;
    services->startDownload = [](Attachment&) { return true; };
    services->stopDownload = [](Attachment&) {};
    services->thumbnails = thumbnailServices;
    thumbnailServices->onWorker = worker.hook();
    thumbnailServices->changed = [this](const std::string& key) { changed.push_back(key); };
    OM::ScriptOMSources sources;
    sources.remoteFiles = [this] { return &records; };
    OM::setScriptOMSources(std::move(sources));
  }
  void TearDown() override {
    OM::setScriptOMSources({});
    fs::remove_all(folder);
  }

  std::shared_ptr<Attachment> record(const std::string& sid, const std::string& name, uint64_t size,
                                     const std::string& localPath = "") {
    Attachment::Entry e;
    e.sid = sid;
    e.name = name;
    e.size = size;
    e.status = 4;
    e.localPath = localPath;
    e.publishURI = "https://storage.example/" + sid;
    auto made = std::make_shared<Attachment>(e, 5, 0, folder, Attachment::ChatKey{7}, services);
    records.records[sid] = made;
    return made;
  }
  uie::Value fetch(const std::string& type, const std::string& id) {
    uie::Value request = uie::Value::map();
    request.set("type_id", uie::Value(type));
    request.set("object_id", uie::Value(id));
    return uie::callMethod(root.get(), "fetchData", {request});
  }
  void runWorker() { worker.run(); }

  Application::MessageWindow window;
  fs::path folder;
  Records records;
  uie::AssetHolder<ScriptOM> root{new ScriptOM};
  std::shared_ptr<RemoteFile::AttachmentServices> services = std::make_shared<RemoteFile::AttachmentServices>();
  std::shared_ptr<RemoteFile::ThumbnailServices> thumbnailServices = std::make_shared<RemoteFile::ThumbnailServices>();
  remotefile_test::ManualWorker worker;
  std::vector<std::string> changed;
};

TEST_F(AttachmentObjectsTest, FetchDataAnswersARecordTheManagerKeepsAndNothingElse) {
  record("sid-1", "notes.txt", 12);
  const uie::Value found = fetch("attachment", "sid-1");
  ASSERT_TRUE(found.isAsset());
  const uie::Passport* passport = uie::assetPassport(found.assetValue());
  EXPECT_EQ(passport->name, uie::atom("FetchAttachmentResult"));
  EXPECT_TRUE(passport->methods.empty());
  std::vector<std::string> names;
  for (const auto& p : passport->properties) {
    names.push_back(uie::atomName(p.name));
    EXPECT_FALSE(p.setter) << names.back();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"status", "progress", "path", "name", "size", "sid", "url", "thumbnail"}));
  // A second fetch is a new object over the same record.
  const uie::Value again = fetch("attachment", "sid-1");
  EXPECT_NE(again.assetValue(), found.assetValue());
  records.records["sid-1"]->download();
  EXPECT_EQ(uie::getProperty(found.assetValue(), "status").intReading(), RemoteFile::AttachmentStatusDownloading);
  EXPECT_EQ(uie::getProperty(again.assetValue(), "status").intReading(), RemoteFile::AttachmentStatusDownloading);

  EXPECT_TRUE(fetch("attachment", "never-seen").isUndefined());
  EXPECT_TRUE(fetch("Attachment", "sid-1").isUndefined());
  EXPECT_TRUE(fetch("avatar", "sid-1").isUndefined());
  OM::setScriptOMSources({});
  EXPECT_TRUE(fetch("attachment", "sid-1").isUndefined());
}

TEST_F(AttachmentObjectsTest, FetchDataAnswersAUsersAvatarWithItsPictureOnlyOnceLoaded) {
  auto avatar = [this](uint64_t id, int32_t state, const std::string& path) {
    auto made = std::make_shared<RemoteFile::AvatarFile>();
    made->subscriptionId = id;
    made->setLocalPath(path);
    made->state = state;
    records.avatars[id] = made;
  };
  avatar(1001, RemoteFile::RemoteFileRecord::StateReady, "/data/avatars/1f2e.png");
  avatar(1002, RemoteFile::RemoteFileRecord::StatePending, "/data/avatars/pending.png");
  avatar(1003, RemoteFile::RemoteFileRecord::StateLoading, "/data/avatars/loading.png");
  avatar(1004, RemoteFile::RemoteFileRecord::StateNoAvatar, "");
  struct Row {
    const char* id;
    const char* status;  // null: undefined
    const char* path;
  };
  const Row rows[] = {
      {"1001", "ready", "/data/avatars/1f2e.png"},
      {"1002", "pending", ""},
      {"1003", "pending", ""},
      {"1004", "missing", ""},
      {"1005", nullptr, ""},  // the manager gave no record
      {"0", nullptr, ""},
      {"abc", nullptr, ""},
      {"", nullptr, ""},
  };
  for (const Row& row : rows) {
    const uie::Value found = fetch("avatar", row.id);
    if (!row.status) {
      EXPECT_TRUE(found.isUndefined()) << row.id;
      continue;
    }
    ASSERT_TRUE(found.isAsset()) << row.id;
    EXPECT_EQ(uie::getProperty(found.assetValue(), "status").toUtf8(), row.status) << row.id;
    EXPECT_EQ(uie::getProperty(found.assetValue(), "path").toUtf8(), row.path) << row.id;
  }
  // The user id 0 is never asked for.
  EXPECT_EQ(records.asked, (std::vector<uint64_t>{1001, 1002, 1003, 1004, 1005}));
  EXPECT_TRUE(fetch("Avatar", "1001").isUndefined());
}

TEST_F(AttachmentObjectsTest, TheResultReadsTheRecordAtEachRead) {
  const fs::path own = folder / "sent.txt";
  std::ofstream(own) << "mine";
  struct Row {
    const char* label;
    std::shared_ptr<Attachment> attachment;
    int32_t status;
    double progress;
    std::string path;
    std::string size;
  };
  auto downloading = record("sid-d", "big.iso", 200);
  downloading->download();
  auto halfway = record("sid-h", "half.iso", 200);
  halfway->download();
  halfway->onDownloadProgress(50, 200);
  const Row rows[] = {
      {"sent from here", record("sid-s", "sent.txt", 4, own.string()), 3, -1, own.string(), "4"},
      {"too big", record("sid-b", "film.mkv", 5'000'000'000ull), 6, -1, "", "5000000000"},
      {"size not known yet", downloading, 4, 0, "", "200"},
      {"a quarter", halfway, 4, 0.25, "", "200"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const uie::Value v = fetch("attachment", row.attachment->key());
    ASSERT_TRUE(v.isAsset());
    uie::som_asset_t* o = v.assetValue();
    EXPECT_EQ(uie::getProperty(o, "status").intReading(), row.status);
    EXPECT_EQ(uie::getProperty(o, "progress").floatReading(), row.progress);
    EXPECT_EQ(uie::getProperty(o, "path").toUtf8(), row.path);
    EXPECT_EQ(uie::getProperty(o, "size").toUtf8(), row.size);
    EXPECT_EQ(uie::getProperty(o, "name").toUtf8(), row.attachment->entry().name);
    EXPECT_EQ(uie::getProperty(o, "sid").toUtf8(), row.attachment->key());
    EXPECT_EQ(uie::getProperty(o, "url").toUtf8(), "https://storage.example/" + row.attachment->key());
    // No picture: the thumbnail object holds none.
    const uie::Value thumbnail = uie::getProperty(o, "thumbnail");
    ASSERT_TRUE(thumbnail.isAsset());
    EXPECT_EQ(uie::assetPassport(thumbnail.assetValue())->name, uie::atom("PictureThumbnail"));
    EXPECT_TRUE(uie::callMethod(thumbnail.assetValue(), "getState", {}).isUndefined());
    EXPECT_TRUE(uie::callMethod(thumbnail.assetValue(), "load", {}).isUndefined());
    EXPECT_TRUE(uie::callMethod(thumbnail.assetValue(), "release", {}).isUndefined());
  }
  // Downloaded: -1, not 1.
  std::ofstream(halfway->filePath()) << "x";
  halfway->onDownloadFinished(true);
  EXPECT_EQ(uie::getProperty(fetch("attachment", "sid-h").assetValue(), "progress").floatReading(), -1.0);
}

TEST_F(AttachmentObjectsTest, ThePictureThumbnailShowsItsStateAndLoadsAndReleasesThePicture) {
  const fs::path picture = folder / "photo.png";
  const std::vector<uint8_t> png = picture_samples::encode(picture_samples::Format::Png, 4000, 1000);
  std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  auto attachment = record("sid-p", "photo.png", png.size(), picture.string());
  ASSERT_EQ(attachment->state(), RemoteFile::AttachmentStatusReady);
  const uie::Value object = uie::getProperty(fetch("attachment", "sid-p").assetValue(), "thumbnail");
  uie::som_asset_t* t = object.assetValue();
  const uie::Passport* passport = uie::assetPassport(t);
  std::vector<std::string> methods;
  for (const auto& m : passport->methods) {
    methods.push_back(uie::atomName(m.name));
    EXPECT_EQ(m.params, 0u);
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"getState", "load", "release"}));
  EXPECT_TRUE(passport->properties.empty());

  uie::Value state = uie::callMethod(t, "getState", {});
  EXPECT_EQ(state.getOr("status").toUtf8(), "processing");
  runWorker();
  state = uie::callMethod(t, "getState", {});
  std::vector<std::string> keys;
  for (const auto& e : state.entries()) keys.push_back(uie::Value(e.first).toUtf8());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "sid", "info"}));
  EXPECT_EQ(state.getOr("status").toUtf8(), "ready");
  EXPECT_EQ(state.getOr("sid").toUtf8(), "sid-p");
  const uie::Value info = state.getOr("info");
  EXPECT_EQ(info.getOr("scaled").getOr("width").intReading(), 1000);
  EXPECT_EQ(info.getOr("scaled").getOr("height").intReading(), 250);
  EXPECT_EQ(info.getOr("original").getOr("width").intReading(), 4000);
  EXPECT_EQ(info.getOr("path").toUtf8(), (attachment->folderPath() / "thumbnail.jpg").string());
  // The same thumbnail under every object of the record.
  EXPECT_EQ(attachment->thumbnail(), attachment->thumbnail());

  // "load" decodes the thumbnail on the worker and the page is told.
  changed.clear();
  uie::callMethod(t, "load", {});
  runWorker();
  EXPECT_EQ(changed, std::vector<std::string>{"sid-p"});
  state = uie::callMethod(t, "getState", {});
  ASSERT_TRUE(state.get("image"));
  EXPECT_EQ(state.getOr("image").imageValue()->width(), 1000u);
  // Decoded: "load" changes nothing.
  uie::callMethod(t, "load", {});
  EXPECT_TRUE(worker.empty());
  // "load", "release" and "load" again while it decodes: the picture stays.
  uie::callMethod(t, "release", {});
  EXPECT_FALSE(uie::callMethod(t, "getState", {}).get("image"));
  uie::callMethod(t, "load", {});
  uie::callMethod(t, "release", {});
  uie::callMethod(t, "load", {});
  runWorker();
  EXPECT_TRUE(uie::callMethod(t, "getState", {}).get("image"));
}

}  // namespace attachment_objects_test
