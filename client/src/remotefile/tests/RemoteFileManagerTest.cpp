// The remote-file manager's start: its worker makes the data folders under
// the data folder, clears the expired cache entries and hands the folders to
// the UI thread.
#include <gtest/gtest.h>
#include <glib.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "PictureSamples.h"
#include "ScriptedServer.h"
#include "application/MessageLoop.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "application/MessageWindow.h"
#include "common/AddressPolicy.h"
#include "remotefile/PictureThumbnail.h"
#include "remotefile/RemoteFileManager.h"
#include "ucc/ui/AppMetaMgr.h"
#include "webapi/ValueStatus.h"
#include "webapi/webdata/AccountRecords.h"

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
  manager->setUseStorageClient(false);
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

// A message of the chat library carrying the given files.
struct Message {
  explicit Message(const std::vector<UCC::UI::AttachmentMessage::File>& files)
      : ptr(RefObj::Ptr::adopt(new UCC::UI::AMessage)) {
    UCC::UI::AttachmentMessage meta;
    meta.attachmentType = UCC::UI::AttachmentMessage::kFile;
    meta.files = files;
    std::string text;
    meta.write(text);
    get()->setMeta(text);
    get()->ts = UCC::MessageTS(99);
  }
  UCC::UI::AMessage* get() const { return ptr.as<UCC::UI::AMessage>(); }
  RefObj::Ptr ptr;
};

UCC::UI::AttachmentMessage::File file(const std::string& sid, const std::string& name, uint32_t status = 4) {
  UCC::UI::AttachmentMessage::File f;
  f.sid = sid;
  f.name = name;
  f.size = 20'000'000;
  f.status = status;
  return f;
}

// A manager whose folders are made under base, apart from the storage
// client; needs the test's message window.
std::shared_ptr<RemoteFile::RemoteFileManager> startedManager(const fs::path& base) {
  auto manager = std::make_shared<RemoteFile::RemoteFileManager>();
  manager->setDataFolder(base);
  manager->setUseStorageClient(false);
  manager->setFoldersSink([](const RemoteFile::DataFolders&) {});
  boost::signals2::scoped_connection quit =
      manager->foldersReady.connect([] { Application::postQuitMessage(0); });
  manager->start();
  Application::runMessageLoop();
  return manager;
}

// Runs the UI thread's posted callables.
void drainUIThread() {
  Application::runOnUIThread([] { Application::postQuitMessage(0); });
  Application::runMessageLoop();
}

TEST(RemoteFileManager, MessagesMakeOneRecordPerStoredFileAndStorageReportsReachThem) {
  Application::MessageWindow window;
  // A manual clock, past the list's last pass.
  uint64_t clock = async::now() + 10'000;
  auto previous = async::setClock([&] { return async::TickMs(clock); });
  std::string made = (fs::temp_directory_path() / "qrv_rfm_att_XXXXXX").string();
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  auto manager = startedManager(made);
  std::vector<std::string> started, changed;
  std::vector<std::pair<std::string, double>> progress;
  manager->attachmentServices().startDownload = [&](RemoteFile::Attachment& a) {
    started.push_back(a.key());
    return true;
  };
  manager->attachmentChanged.connect([&](const std::string& key) { changed.push_back(key); });
  manager->attachmentProgress.connect([&](const std::string& key, double f) { progress.emplace_back(key, f); });

  const Message first({file("s1", "a.zip", 3), file("", "no-sid.zip"), file("s2", "b.png")});
  manager->collectAttachments(nullptr, first.get());
  ASSERT_TRUE(manager->findAttachment("s1"));
  EXPECT_FALSE(manager->findAttachment(""));
  EXPECT_EQ(manager->findAttachment("s1")->state(), RemoteFile::AttachmentStatusServerPending);
  EXPECT_EQ(manager->findAttachment("s2")->index(), 2);
  EXPECT_EQ(manager->findAttachment("s2")->messageTimestamp(), 99u);
  EXPECT_EQ(started, std::vector<std::string>{"s2"});  // the picture at once
  EXPECT_EQ(changed, (std::vector<std::string>{"s1", "s2"}));

  // The message changed: the same records are updated.
  auto s1 = manager->findAttachment("s1");
  const Message second({file("s1", "a.zip", 4)});
  manager->collectAttachments(nullptr, second.get());
  EXPECT_EQ(manager->findAttachment("s1"), s1);
  EXPECT_EQ(s1->state(), RemoteFile::AttachmentStatusReadyForDownload);

  // Progress from the storage client's thread: one report per 500 ms with
  // the latest fraction.
  ASSERT_TRUE(s1->download());
  std::thread reporter([&] {
    manager->onDownloadProgress("r", 1'000'000, 20'000'000, "s1");
    manager->onDownloadProgress("r", 2'000'000, 20'000'000, "s1");
    manager->onDownloadProgress("r", 1, 2, "unknown");
  });
  reporter.join();
  const uint64_t noticed = clock;
  drainUIThread();
  EXPECT_DOUBLE_EQ(s1->progress(), 0.1);
  // The list's passes run the report at the end of its interval, never
  // before 500 ms, and once for both notices.
  uint64_t reportedAt = 0;
  for (int i = 0; i < 30 && progress.empty(); ++i) {
    async::task_list::global().step();
    if (!progress.empty()) reportedAt = clock;
    clock += 50;
  }
  EXPECT_GE(reportedAt, noticed + 500);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].first, "s1");
  EXPECT_DOUBLE_EQ(progress[0].second, 0.1);

  // The end: the record is ready and changed; a failure elsewhere gives 7.
  std::ofstream(s1->filePath()) << "zip";
  changed.clear();
  manager->onDownloadComplete("r", 3, "s1");
  manager->onDownloadFailed("r2", 1, 500, "gone", "s2");
  drainUIThread();
  EXPECT_EQ(s1->state(), RemoteFile::AttachmentStatusReady);
  EXPECT_EQ(manager->findAttachment("s2")->state(), RemoteFile::AttachmentStatusFailed);
  EXPECT_EQ(changed, (std::vector<std::string>{"s1", "s2"}));
  // No report after the end.
  clock += 1000;
  async::task_list::global().step();
  EXPECT_EQ(progress.size(), 1u);

  manager->clearAttachments();
  EXPECT_FALSE(manager->findAttachment("s1"));
  manager->stop();
  async::setClock(previous);
  fs::remove_all(made);
}

// The manager's records ask the desktop what a file is: a program under any
// name is never opened.
TEST(RemoteFileManager, AProgramUnderAnotherNameIsNotOpened) {
  std::string made = (fs::temp_directory_path() / "qrv_rfm_type_XXXXXX").string();
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  Application::MessageWindow window;
  auto manager = startedManager(fs::path(made) / "QRV");
  std::vector<fs::path> opened;
  manager->attachmentServices().open = [&](const fs::path& p) {
    opened.push_back(p);
    return true;
  };
  // Both files are already in their attachment folders.
  const fs::path attachments = manager->folders().attachments;
  fs::create_directories(attachments / "sid-1");
  fs::create_directories(attachments / "sid-2");
  const fs::path program = attachments / "sid-1" / "tool.dat";
  const fs::path text = attachments / "sid-2" / "notes.txt";
  fs::copy_file("/bin/true", program);
  std::ofstream(text) << "plain notes";
  const Message message({file("sid-1", "tool.dat"), file("sid-2", "notes.txt")});
  manager->collectAttachments(nullptr, message.get());
  for (const char* sid : {"sid-1", "sid-2"}) {
    auto record = manager->findAttachment(sid);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state(), RemoteFile::AttachmentStatusReady) << sid;
    record->launch();
  }
  EXPECT_EQ(opened, std::vector<fs::path>{text});
  manager->stop();
  fs::remove_all(made);
}


// ---- downloads by URL ----

// Answers every request with the body of its path ("/missing", with or
// without a query, with 404), closing each connection.
qrv_test::ScriptedServer::Script replying() {
  return [](qrv_test::Peer& p) {
    const std::string request = p.readRequest();
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    const bool missing = path.substr(0, path.find('?')) == "/missing";
    const std::string body = missing ? "gone" : "body of " + path;
    p.send(std::string(missing ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
           "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body);
    p.waitClosed();
  };
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the UI thread until the signal has fired count times.
template <class Signal>
void waitSignals(Signal& signal, size_t count) {
  size_t seen = 0;
  boost::signals2::scoped_connection c = signal.connect([&](auto&&...) {
    if (++seen == count) Application::postQuitMessage(0);
  });
  Application::runMessageLoop();
}

class RemoteFileDownloads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string made = (fs::temp_directory_path() / "qrv_rfm_url_XXXXXX").string();
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    root = made;
    manager = startedManager(root);
    auto policy = std::make_shared<ASIO::AddressPolicy>();
    policy->allowEndpoint(server.base());
    manager->setAddressPolicy(policy);
  }
  void TearDown() override {
    manager->stop();
    manager.reset();
    fs::remove_all(root);
  }
  // A message whose link previews show these pictures.
  static Message withPreviews(const std::vector<std::string>& images) {
    Message m({});
    UCC::UI::AppMetaMgr meta;
    for (const std::string& img : images) meta.urls.push_back({"https://example.org/page", "t", "d", img});
    meta.writeUrls(m.get()->appMeta);
    return m;
  }

  Application::MessageWindow window;
  qrv_test::ScriptedServer server{{replying()}};
  fs::path root;
  std::shared_ptr<RemoteFile::RemoteFileManager> manager;
};

TEST_F(RemoteFileDownloads, AFileByUrlIsDownloadedOnceIntoTheCache) {
  const std::string url = server.base() + "/files/a.bin";
  EXPECT_FALSE(manager->getDownloadFile(url));
  auto loading = manager->getDownloadFile(url);
  ASSERT_TRUE(loading);
  EXPECT_EQ(loading->state, RemoteFile::RemoteFileRecord::StateLoading);
  waitSignals(manager->downloadFileChanged, 1);
  EXPECT_EQ(loading->state, RemoteFile::RemoteFileRecord::StateReady);
  EXPECT_EQ(loading->localPath.parent_path(), manager->folders().linkPreviewCache);
  EXPECT_EQ(readAll(loading->localPath), "body of /files/a.bin");
  EXPECT_FALSE(fs::exists(loading->localPath.string() + ".part"));
  EXPECT_EQ(manager->getDownloadFile(url), loading);
  EXPECT_EQ(server.requests().size(), 1u);

  // A failed download leaves the record pending and writes nothing.
  const std::string missing = server.base() + "/missing";
  EXPECT_FALSE(manager->getDownloadFile(missing));
  waitSignals(manager->downloadFileChanged, 1);
  auto failed = manager->getDownloadFile(missing);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->state, RemoteFile::RemoteFileRecord::StatePending);
  EXPECT_FALSE(fs::exists(failed->localPath));
}

TEST_F(RemoteFileDownloads, LinkPreviewPicturesAreDownloadedOnceAndOnlyFromAllowedWebAddresses) {
  const std::string shared = server.base() + "/og/picture.png";
  const Message first = withPreviews({shared, ""});
  const Message second = withPreviews({shared});
  manager->collectLinkPreviews(nullptr, first.get());
  manager->collectLinkPreviews(nullptr, second.get());
  auto record = manager->findLinkPreviewImage(shared);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->messageTimestamp, 99u);
  waitSignals(manager->linkPreviewImageChanged, 1);
  EXPECT_EQ(record->state, RemoteFile::RemoteFileRecord::StateReady);
  EXPECT_EQ(readAll(record->localPath), "body of /og/picture.png");
  EXPECT_EQ(server.requests().size(), 1u);

  // Other users' messages reach no other scheme and no internal address
  // outside the client's own endpoints; each refusal names the host.
  const struct {
    std::string url;
    std::string logged;
  } refused[] = {
      {"file:///etc/passwd", "]: not an http or https URL"},
      {"ftp://files.example.org/x.png", "[rfm] Refused to download from host [files.example.org]"},
      {"http://127.0.0.2:9/inside.png", "of host [127.0.0.2]"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.url);
    qrv_test::ScopedCapture log;
    const Message m = withPreviews({r.url});
    manager->collectLinkPreviews(nullptr, m.get());
    waitSignals(manager->linkPreviewImageChanged, 1);
    auto image = manager->findLinkPreviewImage(r.url);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->state, RemoteFile::RemoteFileRecord::StatePending);
    bool named = false;
    for (const std::string& line : log->messages()) named = named || line.find(r.logged) != std::string::npos;
    EXPECT_TRUE(named) << r.logged;
  }
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RemoteFileDownloads, RawRequestsRunOncePerUrlAndGiveTextOrAFile) {
  std::vector<std::shared_ptr<RemoteFile::RawRequest>> done;
  manager->rawRequestDone.connect([&](std::shared_ptr<RemoteFile::RawRequest> r) { done.push_back(r); });
  auto text = std::make_shared<RemoteFile::RawRequest>();
  text->url = server.base() + "/voicemail/1";
  auto file = std::make_shared<RemoteFile::RawRequest>();
  file->url = server.base() + "/recording/2";
  file->filePath = root / "recording.wav";
  ASSERT_TRUE(manager->startRawRequest(text));
  auto twin = std::make_shared<RemoteFile::RawRequest>(*text);
  EXPECT_FALSE(manager->startRawRequest(twin));
  ASSERT_TRUE(manager->startRawRequest(file));
  waitSignals(manager->rawRequestDone, 2);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(text->state, RemoteFile::RawRequest::StateDone);
  EXPECT_EQ(text->body, "body of /voicemail/1");
  EXPECT_EQ(file->state, RemoteFile::RawRequest::StateDone);
  EXPECT_EQ(file->body, "");
  EXPECT_EQ(readAll(file->filePath), "body of /recording/2");
  // Ended: the same URL starts again.
  EXPECT_TRUE(manager->startRawRequest(twin));
  waitSignals(manager->rawRequestDone, 1);
  EXPECT_EQ(twin->state, RemoteFile::RawRequest::StateDone);

  // A request that cannot start ends at once, and its URL is free again.
  auto broken = std::make_shared<RemoteFile::RawRequest>();
  broken->url = "http://";
  EXPECT_FALSE(manager->startRawRequest(broken));
  waitSignals(manager->rawRequestDone, 1);
  EXPECT_EQ(broken->state, RemoteFile::RawRequest::StateFailed);
  EXPECT_EQ(done.back(), broken);
  EXPECT_FALSE(manager->startRawRequest(broken));
}

// A picture on disk gets its thumbnail on the manager's own worker, and the
// attachment's change reaches the manager's signal on the UI thread.
TEST_F(RemoteFileDownloads, APictureAttachmentGetsItsThumbnailOnTheWorker) {
  const fs::path picture = root / "sent.png";
  const std::vector<uint8_t> png = picture_samples::encode(picture_samples::Format::Png, 3000, 2000);
  std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  UCC::UI::AttachmentMessage::File entry = file("sid-pic", "sent.png");
  entry.localPath = picture.string();
  // The records' services as the manager hands them out.
  std::shared_ptr<RemoteFile::AttachmentServices> services(manager, &manager->attachmentServices());
  auto attachment = std::make_shared<RemoteFile::Attachment>(entry, 1, 0, manager->folders().attachments,
                                                             RemoteFile::Attachment::ChatKey{5}, services);
  ASSERT_EQ(attachment->state(), RemoteFile::AttachmentStatusReady);
  std::vector<std::string> changed;
  boost::signals2::scoped_connection c =
      manager->attachmentChanged.connect([&](const std::string& key) { changed.push_back(key); });
  auto thumbnail = attachment->thumbnail();
  ASSERT_TRUE(thumbnail);
  waitSignals(manager->attachmentChanged, 1);
  EXPECT_EQ(changed, std::vector<std::string>{"sid-pic"});
  const RemoteFile::PictureThumbnail::Snapshot s = thumbnail->snapshot();
  EXPECT_EQ(s.state, RemoteFile::PictureThumbnail::StateReady);
  EXPECT_EQ(s.info.scaledWidth, 1000u);
  EXPECT_EQ(s.info.scaledHeight, 666u);
  EXPECT_EQ(s.info.path, attachment->folderPath() / "thumbnail.jpg");
  EXPECT_TRUE(fs::exists(attachment->folderPath() / "thumbnail.info"));
  // A thumbnail that outlives the manager asks nothing of it.
  manager->stop();
  manager.reset();
  thumbnail->releaseImage();
  thumbnail->requestImage();
  manager = startedManager(root);
}

TEST(RemoteFileManager, UploadProgressIsReportedPerFileAtMostTwentyTimes) {
  using File = UCC::UI::AttachmentMessage::File;
  auto f = [](uint64_t preview, uint64_t size) {
    File file;
    file.previewSize = preview;
    file.size = size;
    return file;
  };
  const struct {
    const char* label;
    std::vector<File> files;
    uint64_t done;
    int reports;
  } rows[] = {
      {"19 bytes never", {f(0, 19)}, 10, 0},
      {"a twentieth plus a bit", {f(0, 2000)}, 100 + 96, 1},
      {"just on a twentieth", {f(0, 2000)}, 100, 0},
      {"the preview first", {f(500, 2000)}, 500 + 96, 1},
      {"still in the preview", {f(500, 2000)}, 400, 0},
      {"the second file", {f(0, 2000), f(0, 4000)}, 2000 + 395, 1},
  };
  for (const auto& row : rows)
    EXPECT_EQ(RemoteFile::RemoteFileManager::uploadReports(row.files, row.done), row.reports) << row.label;
}


// ---- avatars ----

// The avatars web call as a test answers it: each request is kept with the
// task clock's time until the test replies.
struct AvatarsService {
  struct Request {
    std::vector<std::string> ids;
    async::TickMs at;
    RemoteFile::RemoteFileManager::AvatarsReply reply;
  };
  void install(RemoteFile::RemoteFileManager& manager) {
    manager.setAvatarsQuery([this](const std::vector<std::string>& ids,
                                   RemoteFile::RemoteFileManager::AvatarsReply reply) {
      requests.push_back({ids, async::now(), std::move(reply)});
      if (onRequest) onRequest();
    });
  }
  // Answers the oldest unanswered request: the URL of each id (empty: no
  // avatar), or a failure without urls.
  void answer(const std::map<std::string, std::string>& urls, bool fail = false) {
    ASSERT_LT(answered, requests.size());
    Request& r = requests[answered++];
    if (fail) {
      r.reply(WebAPI::Failed, nullptr);
      return;
    }
    auto reply = std::make_shared<web::SubscriptionsAvatars>();
    for (const std::string& id : r.ids) {
      auto url = urls.find(id);
      reply->subscriptions.push_back({id, url == urls.end() ? "" : url->second, id == "7"});
    }
    r.reply(WebAPI::Ok, reply);
  }
  std::vector<Request> requests;
  size_t answered = 0;
  // Called as each request is kept.
  std::function<void()> onRequest;
};

class RemoteFileAvatars : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process's task list remembers when its next pass is due: the
    // clock never goes back from one test to the next.
    clock = std::max(async::now() + 1'000'000, lastClock);
    previous = async::setClock([this] { return clock; });
    std::string made = (fs::temp_directory_path() / "qrv_rfm_avatar_XXXXXX").string();
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    root = made;
    manager = std::make_shared<RemoteFile::RemoteFileManager>();
    service.install(*manager);
    manager->setDataFolder(root);
    manager->setUseStorageClient(false);
    manager->setFoldersSink([](const RemoteFile::DataFolders&) {});
    boost::signals2::scoped_connection quit =
        manager->foldersReady.connect([] { Application::postQuitMessage(0); });
    manager->init();
    manager->start();
    Application::runMessageLoop();
    changes = manager->avatarChanged.connect([this](uint64_t id) { changed.push_back(id); });
  }
  void TearDown() override {
    changes.disconnect();
    manager->stop();
    manager.reset();
    async::setClock(previous);
    lastClock = clock + 1000;
    fs::remove_all(root);
  }
  // Lets the task clock run on by ms and runs one pass of the task list.
  void pass(async::TickMs ms) {
    clock += ms;
    async::task_list::global().step();
  }
  // Passes in steps of 100 ms until the service has count requests, at most
  // for the given time.
  void passUntilRequests(size_t count, async::TickMs within) {
    for (async::TickMs spent = 0; service.requests.size() < count && spent <= within; spent += 100) pass(100);
  }
  static std::vector<std::string> idTexts(uint64_t first, uint64_t last) {
    std::vector<std::string> out;
    for (uint64_t id = first; id <= last; ++id) out.push_back(std::to_string(id));
    return out;
  }

  static inline async::TickMs lastClock = 0;
  async::TickMs clock = 0;
  std::function<async::TickMs()> previous;
  Application::MessageWindow window;
  fs::path root;
  std::shared_ptr<RemoteFile::RemoteFileManager> manager;
  AvatarsService service;
  std::vector<uint64_t> changed;
  boost::signals2::connection changes;
};

TEST_F(RemoteFileAvatars, RequestsCarryAtMost49IdsAndStartASecondApart) {
  using State = RemoteFile::RemoteFileRecord::State;
  // The built-ins are ready under their own names; another kind has none.
  const char* const builtIns[] = {"avatar:default", "avatar:pstn", "avatar:headset"};
  for (int32_t kind = 0; kind < 3; ++kind) {
    ASSERT_TRUE(manager->getDefaultAvatar(kind));
    EXPECT_EQ(manager->getDefaultAvatar(kind)->localPath, builtIns[kind]);
    EXPECT_EQ(manager->getDefaultAvatar(kind)->state, State::StateReady);
  }
  EXPECT_FALSE(manager->getDefaultAvatar(3));

  // Id 0 has no avatar and asks for nothing.
  EXPECT_FALSE(manager->getAvatar(0));
  pass(5000);
  EXPECT_TRUE(service.requests.empty());

  // Asked for from the highest down, in one pass.
  for (uint64_t id = 120; id >= 1; --id) EXPECT_EQ(manager->getAvatar(id)->state, State::StatePending);
  pass(200);
  ASSERT_EQ(service.requests.size(), 1u);
  EXPECT_EQ(service.requests[0].ids, idTexts(1, 49));
  EXPECT_EQ(manager->getAvatar(1)->state, State::StateLoading);
  EXPECT_EQ(manager->getAvatar(50)->state, State::StatePending);
  // Nothing overlaps a request that has not been answered.
  pass(5000);
  EXPECT_EQ(service.requests.size(), 1u);

  service.answer({});
  passUntilRequests(2, 5000);
  ASSERT_EQ(service.requests.size(), 2u);
  EXPECT_EQ(service.requests[1].ids, idTexts(50, 98));
  EXPECT_GE(service.requests[1].at - service.requests[0].at, 1000u);
  // The second request waits its second from its own reply.
  const async::TickMs replied = clock;
  service.answer({});
  passUntilRequests(3, 5000);
  ASSERT_EQ(service.requests.size(), 3u);
  EXPECT_EQ(service.requests[2].ids, idTexts(99, 120));
  EXPECT_GE(service.requests[2].at - replied, 1000u);

  // Replies without a URL: no avatar, each told, and never asked again; the
  // badge comes from the reply.
  service.answer({});
  EXPECT_EQ(changed.size(), 120u);
  EXPECT_EQ(manager->getAvatar(120)->state, State::StateNoAvatar);
  EXPECT_TRUE(manager->getAvatar(7)->hasHeartBadge());
  EXPECT_FALSE(manager->getAvatar(8)->hasHeartBadge());
  pass(5000);
  EXPECT_EQ(service.requests.size(), 3u);

  // A failed request puts its ids back; they go out with the request a new
  // id causes.
  manager->getAvatar(200);
  passUntilRequests(4, 5000);
  ASSERT_EQ(service.requests.size(), 4u);
  service.answer({}, true);
  EXPECT_EQ(manager->getAvatar(200)->state, State::StatePending);
  pass(5000);
  EXPECT_EQ(service.requests.size(), 4u);
  manager->getAvatar(201);
  passUntilRequests(5, 5000);
  ASSERT_EQ(service.requests.size(), 5u);
  EXPECT_EQ(service.requests[4].ids, (std::vector<std::string>{"200", "201"}));
}

// Pictures against a web server answering with the path and query it was
// asked for.
class RemoteFileAvatarDownloads : public RemoteFileAvatars {
 protected:
  // Runs the UI thread until count avatar changes came.
  void waitChanges(size_t count) {
    boost::signals2::scoped_connection c = manager->avatarChanged.connect([&](uint64_t) {
      if (changed.size() >= count) Application::postQuitMessage(0);
    });
    if (changed.size() < count) Application::runMessageLoop();
  }
  // Asks for the ids and lets the task send them.
  void ask(std::initializer_list<uint64_t> ids) {
    for (uint64_t id : ids) manager->getAvatar(id);
    const size_t before = service.requests.size();
    passUntilRequests(before + 1, 5000);
    ASSERT_EQ(service.requests.size(), before + 1);
  }
  std::string body(uint64_t id) { return readAll(manager->getAvatar(id)->localPath); }

  qrv_test::ScriptedServer server{{replying()}};
};

TEST_F(RemoteFileAvatarDownloads, ASharedUrlIsDownloadedOnceAndEqualFileNamesKeepTheirOwnPictures) {
  using State = RemoteFile::RemoteFileRecord::State;
  const std::string shared = server.base() + "/team/shared.png";
  const std::string left = server.base() + "/u/left/face.png";
  const std::string right = server.base() + "/u/right/face.png?size=64";
  // A picture whose file cannot be written (its file beside the target is a
  // full device) fails alone, and nothing lies under its name.
  const std::string unwritable = server.base() + "/u/unwritable.png";
  const fs::path unwritablePath = manager->avatarPathOf(unwritable);
  fs::create_symlink("/dev/full", unwritablePath.string() + ".part");
  ask({1, 2, 3, 4, 5, 8});
  service.answer({{"1", shared},
                  {"2", shared},
                  {"3", left},
                  {"4", right},
                  {"5", server.base() + "/missing"},
                  {"8", unwritable}});
  waitChanges(6);
  for (uint64_t id : {1, 2, 3, 4}) EXPECT_EQ(manager->getAvatar(id)->state, State::StateReady) << id;
  EXPECT_EQ(manager->getAvatar(5)->state, State::StatePending);
  EXPECT_EQ(manager->getAvatar(8)->state, State::StatePending);
  EXPECT_FALSE(fs::exists(unwritablePath));
  EXPECT_FALSE(fs::is_symlink(unwritablePath.string() + ".part"));
  EXPECT_EQ(manager->getAvatar(1)->localPath, manager->getAvatar(2)->localPath);
  EXPECT_EQ(manager->getAvatar(1)->localPath.parent_path(), manager->folders().avatars);
  EXPECT_EQ(manager->getAvatar(1)->url, shared);
  // Each user sees their own picture; the tag joins a URL's query.
  EXPECT_EQ(body(1), "body of /team/shared.png?cache=QRV7AV1");
  EXPECT_EQ(body(3), "body of /u/left/face.png?cache=QRV7AV1");
  EXPECT_EQ(body(4), "body of /u/right/face.png?size=64&cache=QRV7AV1");
  EXPECT_EQ(manager->getAvatar(3)->localPath.extension(), ".png");
  EXPECT_EQ(server.requests().size(), 5u);

  // A later subscription with a picture already fetched gets it at once;
  // the failed ones are asked for again with it, and the one that could not
  // be written arrives now.
  changed.clear();
  ask({6});
  EXPECT_EQ(service.requests.back().ids, (std::vector<std::string>{"5", "6", "8"}));
  service.answer({{"5", left}, {"6", shared}, {"8", unwritable}});
  EXPECT_EQ(changed, (std::vector<uint64_t>{5, 6}));
  waitChanges(3);
  EXPECT_EQ(manager->getAvatar(8)->state, State::StateReady);
  EXPECT_EQ(body(8), "body of /u/unwritable.png?cache=QRV7AV1");
  EXPECT_EQ(manager->getAvatar(6)->state, State::StateReady);
  EXPECT_EQ(manager->getAvatar(6)->localPath, manager->getAvatar(1)->localPath);
  EXPECT_EQ(manager->getAvatar(5)->localPath, manager->getAvatar(3)->localPath);
  EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(RemoteFileAvatarDownloads, AvatarsAskedForTogetherGoOutAndArriveWithoutWaitingForTheTaskList) {
  using State = RemoteFile::RemoteFileRecord::State;
  // The task clock stands still here, so once the pass due now has run no
  // other falls due: only the manager itself can send the request and take
  // it on.
  pass(0);
  std::map<std::string, std::string> urls;
  for (const char* id : {"1", "2", "3"}) urls[id] = server.base() + "/u/" + id + ".png";
  service.onRequest = [&] { Application::runOnUIThread([&] { service.answer(urls); }); };
  // Should it wait for a pass after all, the loop ends here instead of never.
  const guint guard = g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        Application::postQuitMessage(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  // Idle work queued before the ids at the default idle priority: the
  // request goes out ahead of it, as it would ahead of a redraw.
  struct Later {
    AvatarsService* service;
    std::optional<size_t> requestsSeen;
  } later{&service, std::nullopt};
  // Asked for within one message of the UI thread, as a page's requests are.
  Application::runOnUIThread([&] {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* l = static_cast<Later*>(data);
          l->requestsSeen = l->service->requests.size();
          return G_SOURCE_REMOVE;
        },
        &later, nullptr);
    for (uint64_t id : {1, 2, 3}) manager->getAvatar(id);
  });
  waitChanges(3);
  if (changed.size() == 3) g_source_remove(guard);
  EXPECT_EQ(later.requestsSeen, std::optional<size_t>(1));
  ASSERT_EQ(service.requests.size(), 1u);
  EXPECT_EQ(service.requests[0].ids, idTexts(1, 3));
  for (uint64_t id : {1, 2, 3}) {
    EXPECT_EQ(manager->getAvatar(id)->state, State::StateReady) << id;
    EXPECT_EQ(body(id), "body of /u/" + std::to_string(id) + ".png?cache=QRV7AV1");
  }
  // The next request still waits its second, counted from the reply rather
  // than from the list's first pass after it.
  const async::TickMs replied = clock;
  service.onRequest = nullptr;
  manager->getAvatar(4);
  pass(999);
  EXPECT_EQ(service.requests.size(), 1u);
  passUntilRequests(2, 1000);
  ASSERT_EQ(service.requests.size(), 2u);
  EXPECT_EQ(service.requests[1].ids, idTexts(4, 4));
  EXPECT_LT(service.requests[1].at - replied, 1999u);
}

TEST_F(RemoteFileAvatarDownloads, ADamagedPictureIsFetchedAgainOnceThenLeftWithoutAPicture) {
  using State = RemoteFile::RemoteFileRecord::State;
  const std::string shared = server.base() + "/team/shared.png";
  const std::string other = server.base() + "/u/other.png";
  const fs::path path = manager->avatarPathOf(shared);
  // What an earlier run left cut short under the picture's name is not
  // given out: the avatar waits for its download, which replaces it.
  std::ofstream(path, std::ios::binary) << "\x89PNG\r\n";
  ask({1, 2, 3});
  service.answer({{"1", shared}, {"2", shared}, {"3", other}});
  EXPECT_EQ(manager->getAvatar(1)->state, State::StateLoading);
  waitChanges(3);
  for (uint64_t id : {1, 2, 3}) ASSERT_EQ(manager->getAvatar(id)->state, State::StateReady) << id;
  EXPECT_EQ(body(1), "body of /team/shared.png?cache=QRV7AV1");
  EXPECT_EQ(server.requests().size(), 2u);

  // Found damaged by a reader (which names it by a path through a link to
  // the folder): both users of the file load it again, with one download,
  // and get it whole; the other picture stays.
  fs::resize_file(path, 4);
  changed.clear();
  fs::create_directory_symlink(path.parent_path(), root / "linked");
  manager->pictureDamaged(root / "linked" / path.filename());
  EXPECT_EQ(changed, (std::vector<uint64_t>{1, 2}));
  for (uint64_t id : {1, 2}) EXPECT_EQ(manager->getAvatar(id)->state, State::StateLoading) << id;
  // The damaged bytes are gone at once. The new download is synced and
  // renamed into place off the UI thread, so it may lie there already.
  EXPECT_TRUE(!fs::exists(path) || readAll(path) == "body of /team/shared.png?cache=QRV7AV1");
  waitChanges(4);
  for (uint64_t id : {1, 2}) {
    EXPECT_EQ(manager->getAvatar(id)->state, State::StateReady) << id;
    EXPECT_EQ(body(id), "body of /team/shared.png?cache=QRV7AV1") << id;
  }
  EXPECT_EQ(server.requests().size(), 3u);
  // A later subscription with that picture gets the new file at once.
  ask({4});
  service.answer({{"4", shared}});
  EXPECT_EQ(manager->getAvatar(4)->state, State::StateReady);
  EXPECT_EQ(manager->getAvatar(4)->localPath, path);

  // Damaged again, it is not fetched a third time: its users show no
  // picture; files that are no avatar's ready picture change nothing.
  changed.clear();
  manager->pictureDamaged(manager->avatarPathOf(server.base() + "/never/asked.png"));
  manager->pictureDamaged(fs::path());
  EXPECT_TRUE(changed.empty());
  manager->pictureDamaged(path);
  EXPECT_EQ(changed, (std::vector<uint64_t>{1, 2, 4}));
  for (uint64_t id : {1, 2, 4}) EXPECT_EQ(manager->getAvatar(id)->state, State::StateNoAvatar) << id;
  EXPECT_EQ(manager->getAvatar(3)->state, State::StateReady);
  pass(5000);
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(RemoteFileAvatars, APicturesFileIsNamedByADigestOfItsWholeUrlWithItsExtension) {
  const struct {
    const char* url;
    const char* extension;
  } rows[] = {
      {"https://h/a/face.png", ".png"},
      {"https://h/b/face.png", ".png"},
      {"https://h/a/face.png?size=64", ".png"},
      {"https://h/a/face.JPG#top", ".JPG"},
      {"https://h/p/demo-avatar", ""},
      {"https://h/a.b/avatar", ""},
      {"https://h/a/face.p_g", ""},
      {"https://h/a/..", ""},
  };
  std::set<fs::path> paths;
  for (const auto& row : rows) {
    const fs::path path = manager->avatarPathOf(row.url);
    EXPECT_EQ(path.parent_path(), manager->folders().avatars) << row.url;
    EXPECT_EQ(path.extension().string(), row.extension) << row.url;
    EXPECT_EQ(path.stem().string().size(), 64u) << row.url;
    EXPECT_EQ(manager->avatarPathOf(row.url), path) << row.url;
    paths.insert(path);
  }
  EXPECT_EQ(paths.size(), std::size(rows));
}
}  // namespace remotefile_manager_test
