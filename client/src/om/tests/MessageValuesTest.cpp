// The value of a chat message as the page bridge sends it: its status and
// dates, the grouping with its neighbours, SMS delivery, reactions,
// attachments, quotes, link previews and call records.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ManualWorker.h"
#include "PictureSamples.h"

#include "registry/AppRegistry.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "om/chatvalues/ChatValues.h"
#include "om/chatvalues/MessageValues.h"
#include "om/tests/ChatModelHelpers.h"
#include "om/tests/ModalBoxRecorder.h"
#include "preferences/Preferences.h"
#include "preferences/PreferencesController.h"
#include "remotefile/Attachment.h"
#include "remotefile/PictureThumbnail.h"
#include "remotefile/RemoteFileManager.h"
#include "screen/ScreenControl.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChatSearch.h"
#include "teamchat/tests/TeamClientFixture.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AttachmentMessage.h"
#include "ui/engine/Atom.h"
#include "ui/engine/Binding.h"

namespace message_values_test {

using team_client_test::TeamClientTest;

using chat_model_helpers::keyOf;

// The remote-file manager with link-preview pictures of its own.
class PreviewFiles : public RemoteFile::RemoteFileManager {
 public:
  // a.png is downloaded, b.png still on its way.
  std::shared_ptr<RemoteFile::LinkPreviewImage> findLinkPreviewImage(const std::string& url) const override {
    if (url != "https://pics.example/a.png" && url != "https://pics.example/b.png") return {};
    auto image = std::make_shared<RemoteFile::LinkPreviewImage>();
    image->localPath = url == "https://pics.example/a.png" ? "/cache/a.png-0123" : "/cache/b.png-4567";
    image->state = url == "https://pics.example/a.png" ? RemoteFile::RemoteFileRecord::StateReady
                                                       : RemoteFile::RemoteFileRecord::StateLoading;
    return image;
  }
};

class MessageValuesTest : public TeamClientTest {
 protected:
  void SetUp() override {
    TeamClientTest::SetUp();
    auto& app = Application::App::instance();
    app.controllers.preferences = std::make_shared<Controllers::PreferencesController>();
    chat = addChat(5, 2, "Team", 10);
    ASSERT_NE(chat, nullptr);
  }
  void TearDown() override {
    auto& app = Application::App::instance();
    app.controllers.remoteFile.reset();
    app.controllers.preferences.reset();
    TeamClientTest::TearDown();
  }
  Team::TeamChatMessage* add(Team::TeamChat* in, uint32_t seconds, uint64_t author, const std::string& text,
                             uint32_t kind = 3) {
    return chat_model_helpers::addMessage(in, seconds, author, text, kind, kMe);
  }
  Team::TeamChatMessage* add(uint32_t seconds, uint64_t author, const std::string& text, uint32_t kind = 3) {
    return add(chat, seconds, author, text, kind);
  }
  uie::Value value(UCC::UI::AMessage* message, bool newestFirst = false, Team::TeamChat* in = nullptr) {
    return OM::buildMessageValue(in ? in : chat, message, true, kMe, newestFirst);
  }

  Team::TeamChat* chat = nullptr;
};

TEST_F(MessageValuesTest, StatusAndDatesFollowTheMessagesState) {
  // 2026-12-28T10:00:00Z.
  constexpr uint32_t kT = 1798452000;
  Team::TeamChatMessage* pending = add(0xFFFFFFFFu, kMe, "on its way");
  Team::TeamChatMessage* plain = add(kT, 101, "hello");
  Team::TeamChatMessage* edited = add(kT + 10, 101, "fixed");
  edited->editTs = UCC::MessageTS((static_cast<uint64_t>(kT) + 20) << 32);
  Team::TeamChatMessage* gone = add(kT + 30, 101, "");
  gone->appMeta = R"({"urls":[{"url":"https://x.example"}]})";
  gone->setEmoji(101, 0x2764);
  Team::TeamChatMessage* flagged = add(kT + 40, 101, "still has text");
  flagged->deleted = true;

  const uie::Value p = value(pending);
  EXPECT_EQ(keyOf(p, "status"), "\"new\"");
  EXPECT_EQ(keyOf(p, "pending"), "true");
  EXPECT_EQ(keyOf(p, "date") + keyOf(p, "editDate"), "<absent><absent>");

  const uie::Value v = value(plain);
  EXPECT_EQ(keyOf(v, "status"), "\"\"");
  EXPECT_EQ(keyOf(v, "pending"), "<absent>");
  EXPECT_EQ(v.get("date")->dateValue(), int64_t{kT} * 1000);
  EXPECT_EQ(keyOf(v, "timestamp"), "\"" + Team::idToString(static_cast<uint64_t>(kT) << 32) + "\"");
  EXPECT_EQ(keyOf(v, "type"), "\"text\"");
  EXPECT_EQ(keyOf(v, "from"), "\"101\"");
  EXPECT_EQ(keyOf(v, "id"), "\"" + Team::idToString(plain->localId) + "\"");
  EXPECT_EQ(keyOf(value(edited), "status"), "\"edited\"");
  EXPECT_EQ(value(edited).get("editDate")->dateValue(), (int64_t{kT} + 20) * 1000);

  for (Team::TeamChatMessage* deleted : {gone, flagged}) {
    const uie::Value d = value(deleted);
    EXPECT_EQ(keyOf(d, "status"), "\"deleted\"");
    for (const char* key : {"links_preview_data", "reactions_applied", "reactions", "my_reaction"})
      EXPECT_EQ(keyOf(d, key), "<absent>") << key;
  }

  // An edited message with files is never "edited"; a file the server
  // still waits for makes it "pending".
  UCC::UI::AttachmentMessage files;
  UCC::UI::AttachmentMessage::File file;
  file.name = "Report.PDF";
  file.sid = "s1";
  file.status = UCC::UI::AttachmentMessage::kReady;
  files.files.push_back(file);
  std::string meta;
  files.write(meta);
  edited->setMeta(meta);
  EXPECT_EQ(keyOf(value(edited), "status"), "\"\"");
  files.files[0].status = UCC::UI::AttachmentMessage::kPending;
  meta.clear();
  files.write(meta);
  edited->setMeta(meta);
  EXPECT_EQ(keyOf(value(edited), "status"), "\"pending\"");

  EXPECT_TRUE(OM::buildMessageValue(nullptr, plain, true, kMe, false).isUndefined());
  EXPECT_TRUE(value(nullptr).isUndefined());
}

TEST_F(MessageValuesTest, GroupingWithTheNeighbourInUtcDays) {
  // 2026-12-28T23:50:00Z: ten minutes before midnight UTC; in most time
  // zones both sides of that midnight are the same local day.
  constexpr uint32_t kLate = 1798501800;
  struct Row {
    const char* label;
    uint32_t previousAt;
    uint32_t previousKind;
    uint64_t previousAuthor;
    uint32_t at;
    const char* continuation;
    const char* newDay;
  };
  const Row rows[] = {
      {"299 s later", kLate - 600, 3, 101, kLate - 301, "true", "false"},
      {"300 s later", kLate - 600, 3, 101, kLate - 300, "<absent>", "false"},
      {"after a join", kLate - 600, 1, 101, kLate - 590, "<absent>", "false"},
      {"another author", kLate - 600, 3, 102, kLate - 590, "<absent>", "false"},
      {"past midnight UTC", kLate, 3, 101, kLate + 700, "<absent>", "true"},
  };
  uint64_t low = 40;
  for (const Row& row : rows) {
    Team::TeamChat* in = addChat(low++, 2, row.label, 10);
    add(in, row.previousAt, row.previousAuthor, "first", row.previousKind);
    Team::TeamChatMessage* later = add(in, row.at, 101, "second");
    const uie::Value v = value(later, false, in);
    EXPECT_EQ(keyOf(v, "isContinuation"), row.continuation) << row.label;
    EXPECT_EQ(keyOf(v, "isNewDay"), row.newDay) << row.label;
  }
  // The oldest message starts a day.
  Team::TeamChat* alone = addChat(low++, 2, "alone", 10);
  EXPECT_EQ(keyOf(value(add(alone, kLate, 101, "x"), false, alone), "isNewDay"), "true");

  // Newest first: the newer neighbour decides, and a deleted one counts as
  // none.
  Team::TeamChat* gallery = addChat(low++, 2, "gallery", 10);
  Team::TeamChatMessage* older = add(gallery, kLate - 100, 101, "a");
  Team::TeamChatMessage* newer = add(gallery, kLate - 50, 101, "b");
  EXPECT_EQ(keyOf(value(older, true, gallery), "isContinuation"), "true");
  EXPECT_EQ(keyOf(value(older, true, gallery), "isNewDay"), "false");
  newer->deleted = true;
  EXPECT_EQ(keyOf(value(older, true, gallery), "isNewDay"), "true");
  EXPECT_EQ(keyOf(value(older, true, gallery), "isContinuation"), "<absent>");
}

TEST_F(MessageValuesTest, DeliveryFailureOnlyInSmsChats) {
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(kMe, (1ull << 56) | 15551234567ull, kMe), 1);
  auto* sms = static_cast<Team::TeamChat*>(list().applyChatInfo(info));
  info->release();
  ASSERT_TRUE(sms && sms->isSms());
  struct Row {
    const char* code;
    const char* inSms;
  };
  const Row rows[] = {{"FAILED:SENT", "\"delivery-failure\""},
                      {"NUMBER_BLOCKED_BY_CARRIER", "\"delivery-failure\""},
                      {"DELIVERED", "\"\""},
                      {"FAILED:SEEN", "\"\""}};
  uint32_t at = 1000;
  for (const Row& row : rows) {
    Team::TeamChatMessage* text = add(sms, at, kMe, "hi");
    Team::TeamChatMessage* other = add(chat, at++, kMe, "hi");
    text->mdsCode = other->mdsCode = row.code;
    EXPECT_EQ(keyOf(value(text, false, sms), "status"), row.inSms) << row.code;
    EXPECT_EQ(keyOf(value(text, false, sms), "mdsCode"), std::string("\"") + row.code + "\"");
    EXPECT_EQ(keyOf(value(other), "status"), "\"\"") << row.code;
  }
  EXPECT_EQ(keyOf(value(add(sms, 2000, 15551234567ull, "x"), false, sms), "isSMS"), "true");
}

TEST_F(MessageValuesTest, ReactionsByCodeWithTheOwnOne) {
  Team::TeamChatMessage* message = add(1000, 101, "nice");
  message->setEmoji(kMe, 0x1F44D);
  message->setEmoji(103, 0x2764);
  message->setEmoji(102, 0x2764);
  const uie::Value v = value(message);
  EXPECT_EQ(keyOf(v, "reactions_applied"), "true");
  EXPECT_EQ(keyOf(v, "reactions"), "{\"2764\":[\"102\",\"103\"],\"1f44d\":[\"77\"]}");
  EXPECT_EQ(keyOf(v, "my_reaction"), "\"1f44d\"");
  // Only taken-back reactions: applied, but nothing to show.
  Team::TeamChatMessage* taken = add(1001, 101, "meh");
  taken->setEmoji(102, 0);
  EXPECT_EQ(keyOf(value(taken), "reactions_applied"), "true");
  EXPECT_EQ(keyOf(value(taken), "reactions") + keyOf(value(taken), "my_reaction"), "<absent><absent>");
  EXPECT_EQ(keyOf(value(add(1002, 101, "none")), "reactions_applied"), "false");
}

TEST_F(MessageValuesTest, AttachmentItems) {
  auto& app = Application::App::instance();
  auto files = std::make_shared<PreviewFiles>();
  files->setUseStorageClient(false);
  app.controllers.remoteFile = files;

  UCC::UI::AttachmentMessage meta;
  auto file = [&](const char* name, const char* url, uint64_t size, const char* sid, uint32_t status,
                  const char* localPath = "") {
    UCC::UI::AttachmentMessage::File f;
    f.name = name;
    f.publishURI = url;
    f.size = size;
    f.sid = sid;
    f.status = status;
    f.localPath = localPath;
    meta.files.push_back(f);
  };
  auto messageOf = [&] {
    std::string text;
    meta.write(text);
    meta.files.clear();
    Team::TeamChatMessage* message = add(1000, 101, "");
    message->setMeta(text);
    return message;
  };
  // A file the manager keeps a record of.
  file("Notes.TXT", "https://files.example/1", 5, "sid-known", UCC::UI::AttachmentMessage::kReady);
  Team::TeamChatMessage* kept = messageOf();
  files->collectAttachments(chat, kept);
  ASSERT_NE(files->findAttachment("sid-known"), nullptr);
  // Files it does not know.
  file("archive", "https://files.example/get/data.tar.GZ?x=1.2", 3'000'000'000ull, "sid-2",
       UCC::UI::AttachmentMessage::kFailed);
  file("plain", "https://files.example/plain", 1, "sid-3", 0);
  file("a/b:c", "https://files.example/4", 2, "sid-4", UCC::UI::AttachmentMessage::kReady);
  Team::TeamChatMessage* unknown = messageOf();
  // This client sent the first one: the meta reads its local path.
  unknown->appData = std::make_unique<UCC::UI::UploaderAppData>(
      UCC::UI::UploaderAppData::Files{{"/home/me/data", ""}, {"", ""}, {"", ""}});

  // Known to the manager: its path, "downloading" whatever its own state,
  // and its state code.
  const uie::Value v = value(kept);
  EXPECT_EQ(keyOf(v, "file"), "true");
  ASSERT_EQ(v.get("attachments")->length(), 1u);
  const uie::Value& known = v.get("attachments")->at(0);
  EXPECT_EQ(keyOf(known, "state"), "\"downloading\"");
  EXPECT_EQ(keyOf(known, "type"), "\"txt\"");
  EXPECT_EQ(keyOf(known, "status"), std::to_string(files->findAttachment("sid-known")->state()));
  EXPECT_NE(keyOf(known, "path"), "<absent>");
  EXPECT_EQ(keyOf(known, "progress"), "-1");

  // Unknown: the stored path, progress -1, the status from the meta; a
  // name without a dot takes the extension of the URL's file name; 3 GB
  // stays positive.
  const uie::Value unknownValue = value(unknown);
  const uie::Value* items = unknownValue.get("attachments");
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->length(), 3u);
  EXPECT_EQ(uie::toJson(items->at(0)),
            "{\"name\":\"archive\",\"url\":\"https://files.example/get/data.tar.GZ?x=1.2\",\"size\":3000000000,"
            "\"sid\":\"sid-2\",\"path\":\"/home/me/data\",\"progress\":-1,\"thumbnail\":null,\"type\":\"gz\","
            "\"status\":7}");
  EXPECT_EQ(keyOf(items->at(1), "path") + keyOf(items->at(1), "state"), "<absent><absent>");
  EXPECT_EQ(keyOf(items->at(1), "type") + keyOf(items->at(1), "status"), "\"\"0");
  EXPECT_EQ(keyOf(items->at(2), "name"), "\"a_b_c\"");
  EXPECT_EQ(keyOf(items->at(2), "status"), "1");
}

// The manager's records of pictures and other files, made over a folder of
// the test's own with the thumbnail work queued until the test runs it.
class RecordFiles : public PreviewFiles {
 public:
  std::shared_ptr<RemoteFile::Attachment> findAttachment(const std::string& key) const override {
    auto found = records.find(key);
    return found == records.end() ? nullptr : found->second;
  }
  std::map<std::string, std::shared_ptr<RemoteFile::Attachment>> records;
};

TEST_F(MessageValuesTest, EveryAttachmentItemHasAThumbnailObjectOverThePictureOnDiskOrNothing) {
  std::string made = (std::filesystem::temp_directory_path() / "qrv_om_thumb_XXXXXX").string();
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const std::filesystem::path folder = made;
  const std::filesystem::path picture = folder / "photo.png";
  const std::vector<uint8_t> png = picture_samples::encode(picture_samples::Format::Png, 40, 20);
  std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  const std::filesystem::path notes = folder / "notes.txt";
  std::ofstream(notes) << "hello";

  remotefile_test::ManualWorker worker;
  auto services = std::make_shared<RemoteFile::AttachmentServices>();
  services->startDownload = [](RemoteFile::Attachment&) { return true; };
  services->stopDownload = [](RemoteFile::Attachment&) {};
  auto thumbnails = std::make_shared<RemoteFile::ThumbnailServices>();
  thumbnails->onWorker = worker.hook();
  thumbnails->changed = [](const std::string&) {};
  services->thumbnails = thumbnails;
  auto files = std::make_shared<RecordFiles>();
  auto record = [&](const std::string& sid, const std::string& name, const std::filesystem::path& path) {
    RemoteFile::Attachment::Entry e;
    e.sid = sid;
    e.name = name;
    e.size = std::filesystem::file_size(path);
    e.status = UCC::UI::AttachmentMessage::kReady;
    e.localPath = path.string();
    e.publishURI = "https://files.example/" + sid;
    files->records[sid] = std::make_shared<RemoteFile::Attachment>(e, 5, 0, folder, RemoteFile::Attachment::ChatKey{7},
                                                                   services);
    ASSERT_EQ(files->records[sid]->state(), RemoteFile::AttachmentStatusReady);
  };
  record("sid-pic", "photo.png", picture);
  record("sid-txt", "notes.txt", notes);
  Application::App::instance().controllers.remoteFile = files;

  UCC::UI::AttachmentMessage meta;
  for (const char* sid : {"sid-pic", "sid-txt", "sid-unknown"}) {
    UCC::UI::AttachmentMessage::File f;
    f.name = std::string(sid) == "sid-pic" ? "photo.png" : "notes.txt";
    f.publishURI = std::string("https://files.example/") + sid;
    f.size = 5;
    f.sid = sid;
    f.status = UCC::UI::AttachmentMessage::kReady;
    meta.files.push_back(f);
  }
  std::string text;
  meta.write(text);
  Team::TeamChatMessage* message = add(1000, 101, "");
  message->setMeta(text);

  const uie::Value v = value(message);
  const uie::Value* items = v.get("attachments");
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->length(), 3u);
  std::vector<std::string> keys;
  for (const auto& e : items->at(0).entries()) keys.push_back(uie::Value(e.first).toUtf8());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "url", "size", "sid", "path", "state", "progress", "thumbnail",
                                            "type", "status"}));
  for (size_t i = 0; i < items->length(); ++i) {
    const uie::Value* thumbnail = items->at(i).get("thumbnail");
    ASSERT_TRUE(thumbnail && thumbnail->isAsset()) << i;
    EXPECT_EQ(uie::assetPassport(thumbnail->assetValue())->name, uie::atom("PictureThumbnail")) << i;
  }
  // The picture's object shows the record's thumbnail, made in its folder.
  uie::som_asset_t* shown = items->at(0).get("thumbnail")->assetValue();
  uie::Value state = uie::callMethod(shown, "getState", {});
  EXPECT_EQ(state.getOr("status").toUtf8(), "processing");
  EXPECT_EQ(state.getOr("sid").toUtf8(), "sid-pic");
  worker.run();
  state = uie::callMethod(shown, "getState", {});
  EXPECT_EQ(state.getOr("status").toUtf8(), "ready");
  EXPECT_EQ(state.getOr("info").getOr("original").getOr("width").intReading(), 40);
  // A file that is no picture, and one the manager does not know: an
  // object over no thumbnail.
  for (size_t i : {1u, 2u})
    EXPECT_TRUE(uie::callMethod(items->at(i).get("thumbnail")->assetValue(), "getState", {}).isUndefined()) << i;

  // A new object on every conversion, over the same thumbnail, whose work
  // is not started again.
  const uie::Value again = value(message);
  uie::som_asset_t* second = again.get("attachments")->at(0).get("thumbnail")->assetValue();
  EXPECT_NE(second, shown);
  EXPECT_EQ(uie::callMethod(second, "getState", {}).getOr("status").toUtf8(), "ready");
  EXPECT_TRUE(worker.empty());

  Application::App::instance().controllers.remoteFile.reset();
  std::filesystem::remove_all(folder);
}

TEST_F(MessageValuesTest, AnAttachmentItemTellsWhereItsLastSaveWentOrWhyItFailed) {
  std::string made = (std::filesystem::temp_directory_path() / "qrv_om_save_XXXXXX").string();
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const std::filesystem::path folder = made;
  const std::filesystem::path notes = folder / "notes.txt";
  std::ofstream(notes) << "hello";
  auto services = std::make_shared<RemoteFile::AttachmentServices>();
  services->startDownload = [](RemoteFile::Attachment&) { return true; };
  services->stopDownload = [](RemoteFile::Attachment&) {};
  auto files = std::make_shared<RecordFiles>();
  RemoteFile::Attachment::Entry e;
  e.sid = "sid-txt";
  e.name = "notes.txt";
  e.size = 5;
  e.status = UCC::UI::AttachmentMessage::kReady;
  e.localPath = notes.string();
  auto record = std::make_shared<RemoteFile::Attachment>(e, 5, 0, folder, RemoteFile::Attachment::ChatKey{7}, services);
  files->records["sid-txt"] = record;
  Application::App::instance().controllers.remoteFile = files;

  UCC::UI::AttachmentMessage meta;
  UCC::UI::AttachmentMessage::File f;
  f.name = "notes.txt";
  f.size = 5;
  f.sid = "sid-txt";
  f.status = UCC::UI::AttachmentMessage::kReady;
  meta.files.push_back(f);
  std::string text;
  meta.write(text);
  Team::TeamChatMessage* message = add(1000, 101, "");
  message->setMeta(text);
  const auto item = [&] { return value(message).get("attachments")->at(0); };

  // Never saved: neither key.
  EXPECT_EQ(keyOf(item(), "saved_folder") + keyOf(item(), "save_failure"), "<absent><absent>");
  const std::filesystem::path out = folder / "out";
  std::filesystem::create_directory(out);
  ASSERT_TRUE(record->saveTo(out / "copy.txt"));
  EXPECT_EQ(keyOf(item(), "saved_folder"), "\"" + out.string() + "\"");
  EXPECT_EQ(keyOf(item(), "save_failure"), "<absent>");
  // A copy that cannot be made replaces the news of the last one.
  ASSERT_FALSE(record->saveTo(folder / "missing" / "copy.txt"));
  EXPECT_EQ(keyOf(item(), "saved_folder"), "<absent>");
  EXPECT_EQ(keyOf(item(), "save_failure"), "\"not-writable\"");

  Application::App::instance().controllers.remoteFile.reset();
  std::filesystem::remove_all(folder);
}

TEST_F(MessageValuesTest, QuoteAndLinkPreviews) {
  Application::App::instance().controllers.remoteFile = std::make_shared<PreviewFiles>();
  Team::TeamChatMessage* quoted = add(500, 101, "the original");
  Team::TeamChatMessage* quoting = add(600, 102, "indeed");
  quoting->setMeta("{\"type\":\"quote\",\"sentTS\":\"" + std::to_string(quoted->ts.value) +
                   "\",\"fromUID\":\"101\",\"fromName\":\"Ann\"}");
  quoting->altText = "the original";
  quoting->appMeta = R"({"urls":[{"url":"https://news.example/1","title":"T","description":"D",)"
                     R"("img":"https://pics.example/a.png"},{"url":"https://b.example","img":"https://pics.example/b.png"}]})";

  const uie::Value v = value(quoting);
  EXPECT_EQ(keyOf(v, "alt_text"), "\"the original\"");
  EXPECT_EQ(keyOf(v, "quote"), "{\"timestamp\":\"" + Team::idToString(quoted->ts.value) +
                                   "\",\"seconds\":\"00000000000000000500\",\"author\":{\"name\":\"Ann\",\"id\":\"101\"},"
                                   "\"text\":\"the original\",\"id\":\"" + Team::idToString(quoted->localId) + "\"}");
  EXPECT_EQ(keyOf(v, "links_preview_data"),
            "{\"urls\":[{\"url\":\"https://news.example/1\",\"img\":\"/cache/a.png-0123\",\"title\":\"T\","
            "\"description\":\"D\"},{\"url\":\"https://b.example\",\"img\":\"https://pics.example/b.png\","
            "\"title\":\"\",\"description\":\"\"}]}");

  // A quote of a message the history does not hold has an empty "id"; the
  // link-preview setting off leaves the previews out.
  quoting->setMeta("{\"type\":\"quote\",\"sentTS\":\"12345\",\"fromUID\":\"101\",\"fromName\":\"Ann\"}");
  Application::App::getPreferences()->presence.settings.show_link_previews = false;
  const uie::Value off = value(quoting);
  EXPECT_EQ(keyOf(*off.get("quote"), "id"), "\"\"");
  EXPECT_EQ(keyOf(off, "links_preview_data"), "<absent>");
}

TEST_F(MessageValuesTest, CallRecords) {
  Controllers::Preferences* prefs = Application::App::getPreferences();
  prefs->presence.recording.base_url = "https://rec.example/files";
  prefs->presence.recording.player_url = "https://rec.example/play";
  Team::TeamChat* privateChat = addChat(7, 1, "", 10, kMe);
  struct Row {
    const char* label;
    const char* meta;
    const char* userData;
    bool own;
    bool inPrivate;
    const char* expected;  // the call_info without "recordings"
  };
  const Row rows[] = {
      {"failed", R"({"type":"TCC","status":"failed"})", "", false, false,
       R"({"status":1,"from":"","duration":0})"},
      {"live", R"({"type":"TCC","status":"live"})", "", false, false, R"({"status":2,"from":"","duration":0})"},
      {"version 1 finished", R"({"type":"TCC","status":"finished"})", "", false, false,
       R"({"status":4,"from":"","duration":90})"},
      {"declined by me, group", R"({"type":"TCC","version":2,"status":"finished"})", R"({"state":"DECLINED"})", true,
       false, R"({"status":6,"from":"101","duration":0})"},
      {"declined by me, private", R"({"type":"TCC","version":2,"status":"finished"})", R"({"state":"DECLINED"})",
       true, true, R"({"status":6,"from":"","duration":0})"},
      {"declined by another", R"({"type":"TCC","version":2,"status":"moved"})", R"({"state":"DECLINED"})", false,
       false, R"({"status":7,"from":"101","duration":0})"},
      {"rejected", R"({"type":"TCC","version":2,"status":"finished","end_reason":"REJECTED"})",
       R"({"state":"JOINED"})", true, false, R"({"status":6,"from":"","duration":0})"},
      {"unanswered", R"({"type":"TCC","version":2,"status":"finished","end_reason":"UNANSWERED"})",
       R"({"state":"JOINED"})", true, false, R"({"status":8,"from":"","duration":0})"},
      {"joined", R"({"type":"TCC","version":2,"status":"finished"})", R"({"state":"JOINED"})", false, false,
       R"({"status":4,"from":"","duration":90})"},
      {"missed (no state)", R"({"type":"TCC","version":2,"status":"finished"})", "", false, false,
       R"({"status":5,"from":"101","duration":0})"},
      {"unknown status", R"({"type":"TCC","status":"odd"})", "", false, false, "{}"},
  };
  uint32_t at = 1000;
  for (const Row& row : rows) {
    Team::TeamChat* in = row.inPrivate ? privateChat : chat;
    Team::TeamChatMessage* message = add(in, at, 101, "", 3);
    at += 1000;
    message->setMeta(row.meta);
    message->userData = row.userData;
    if (row.own) message->flags |= UCC::UI::AMessage::kOwn;
    message->editTs = UCC::MessageTS(message->ts.value + (90ull << 32));
    uie::Value info = OM::callMessageInfoToValue(in, message);
    ASSERT_TRUE(info.isMap()) << row.label;
    EXPECT_EQ(keyOf(info, "recordings"), "[]") << row.label;
    uie::Value rest = uie::Value::map();
    for (const auto& [key, item] : info.entries())
      if (key != u"recordings") rest.set(key, item);
    EXPECT_EQ(uie::toJson(rest), row.expected) << row.label;
    EXPECT_EQ(keyOf(value(message, false, in), "type"), "\"call\"") << row.label;
  }

  // Recorded parts, and the end-of-call entry linked to its call message.
  Team::TeamChatMessage* call = add(50000, 101, "");
  call->setMeta(R"({"type":"TCC","status":"finished","conf_number":42,"conf_parts":[{"id":7,"rec":true}]})");
  call->editTs = UCC::MessageTS(call->ts.value + (61ull << 32));
  const uie::Value recorded = OM::callMessageInfoToValue(chat, call);
  ASSERT_EQ(recorded.get("recordings")->length(), 1u);
  const uie::Value& part = recorded.get("recordings")->at(0);
  const std::string b = part.get("base_url")->toUtf8();
  EXPECT_EQ(b.rfind("https://rec.example/files/", 0), 0u) << b;
  EXPECT_EQ(part.get("player_url")->toUtf8().rfind("https://rec.example/play?", 0), 0u);
  EXPECT_EQ(keyOf(part, "conference_id"), "\"00000000000000000007\"");
  EXPECT_EQ(part.get("summary")->toUtf8(), b + ".summary.xml");
  EXPECT_EQ(part.get("wave_form")->toUtf8(), b + ".jpg");
  EXPECT_EQ(part.get("preview")->toUtf8(), b + ".png");
  EXPECT_EQ(part.get("thumbs")->toUtf8(), b + ".thumb.png");
  EXPECT_EQ(keyOf(recorded, "duration"), "61");
  Team::TeamChatMessage* end = add(50100, 0, "", 4);
  EXPECT_EQ(uie::toJson(OM::callMessageInfoToValue(chat, end)), R"({"status":3,"from":"","duration":0})");
  end->link = call;
  call->link = end;
  EXPECT_EQ(uie::toJson(OM::callMessageInfoToValue(chat, end)), R"({"status":3,"from":"","duration":61})");
  EXPECT_EQ(keyOf(OM::callMessageInfoToValue(chat, call), "status"), "2");
  EXPECT_EQ(keyOf(OM::callMessageInfoToValue(chat, call), "duration"), "0");
  end->link = call->link = nullptr;

  // A text message has no call record.
  EXPECT_TRUE(OM::callMessageInfoToValue(chat, add(60000, 101, "plain")).isUndefined());
  EXPECT_EQ(keyOf(value(add(60001, 101, "plain")), "call_info"), "<absent>");
}

TEST_F(MessageValuesTest, PartiesOfAMessage) {
  addUser(101, "Ann Lee");
  Team::TeamChatMessage* fromNobody = add(1000, 0, "system words");
  EXPECT_EQ(uie::toJson(OM::messageSenderToValue(chat, fromNobody)), R"({"id":"","name":"","guest":false,"type":""})");
  Team::TeamChatMessage* toGuest = add(1001, 101, "hi guest");
  toGuest->flags |= 0x02 | 0x08;
  toGuest->guestId = "g-17";
  toGuest->receiverText = "Guest Seventeen";
  EXPECT_EQ(uie::toJson(OM::messageReceiverToValue(chat, toGuest)),
            R"({"id":"g-17","name":"Guest Seventeen","guest":true,"type":""})");
  EXPECT_EQ(keyOf(OM::messageSenderToValue(chat, toGuest), "id"), "\"101\"");
  const uie::Value v = value(toGuest);
  EXPECT_EQ(keyOf(v, "private") + keyOf(v, "guest") + keyOf(v, "group"), "truetruetrue");
}

TEST_F(MessageValuesTest, TheTooLongNoticeShowsOnALaterPass) {
  chat_model_helpers::installPassClock();
  om_test::ModalBoxRecorder& boxes = om_test::ModalBoxRecorder::install();

  OM::showMessageTooLongNotice();
  EXPECT_TRUE(boxes.shown.empty());
  for (int pass = 0; pass < 3 && boxes.shown.empty(); ++pass) chat_model_helpers::runPass();
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{
                                "Quorvane: The text entered exceeds the maximum length. The message won't be sent."}));
  EXPECT_EQ(OM::kMaxMessageBytes, 10000u);

  om_test::ModalBoxRecorder::uninstall();
  async::task_list::global().drain();
  async::setClock(nullptr);
}

TEST(MessageValueHelpers, TypeNamesAndStringLists) {
  EXPECT_EQ(OM::messageTypeName(1), "join");
  EXPECT_EQ(OM::messageTypeName(4), "call");
  EXPECT_EQ(OM::messageTypeName(0), "unknown");
  EXPECT_EQ(OM::messageTypeName(5), "unknown");
  EXPECT_EQ(OM::messageTypeName(0xFFFFFFFFu), "unknown");

  uie::Value list = uie::Value::array({uie::Value("a"), uie::Value(7), uie::Value(true)});
  EXPECT_EQ(OM::valueToStringList(list), (std::vector<std::string>{"a", "7", "true"}));
  EXPECT_TRUE(OM::valueToStringList(uie::Value("a,b")).empty());
  EXPECT_TRUE(OM::valueToStringList(uie::Value()).empty());
}

}  // namespace message_values_test
