// Attachments end to end: another account sends the signed-in account a
// message with four files through the local service's chat server; the
// manager's records refuse the program and the oversized file, fetch the
// photo at once, and fetch the 20 MB archive through the chat client's
// downloader when it is opened: progress at most every 500 ms of a manual
// clock, a resume after the storage drops the connection, and the desktop's
// default program for the file (a recording stand-in) started with its path.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TransferJournal.h"
#include "registry/AppRegistry.h"
#include "application/TBService.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "common/Processor.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "preferences/PreferencesController.h"
#include "remotefile/RemoteFileManager.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "teamchat/tests/FakeTeamChatNeighbours.h"
#include "ucc/ui/AttachmentMessage.h"
#include "webapi/Service.h"
#include "webservices/ServicesProxy.h"

namespace fs = std::filesystem;

namespace remotefile_server_test {

// A path that cannot be opened gives an empty string and no error, so a comparison of two reads
// proves something only when one side is known to hold bytes; the photo below is checked for that
// before it is used.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of its statement, so the bytes are in the file
// before its mode is set. The mode is replaced, not added to: 0600 unless the caller asks for
// more, as the script does to be executable.
void writeAll(const fs::path& p, const std::string& bytes, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream(p, std::ios::binary) << bytes;
  fs::permissions(p, perms);
}

// Quotes s as a JSON string so that a JSON document can travel as a value inside another: {"a":1}
// becomes "{\"a\":1}". Only quotes and backslashes are escaped; a control character goes through
// as it is, so the text must not hold one.
std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// A desktop of its own under root: the default program for any file is a
// script that writes the path it was given to root/launched.
void installRecordingHandler(const fs::path& root) {
  const fs::path apps = root / "data" / "applications";
  fs::create_directories(apps);
  fs::create_directories(root / "config");
  const fs::path script = root / "record.sh";
  // The path is written to launched.part and then renamed within the same folder, so whoever waits
  // for launched to exist finds it complete. printf adds no newline, which lets the test compare
  // the content with the path exactly.
  writeAll(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (root / "launched.part").string() + "\" && mv \"" +
                       (root / "launched.part").string() + "\" \"" + (root / "launched").string() + "\"\n",
           fs::perms::owner_all);
  // %f hands the program one file path, which becomes the script's $1. NoDisplay keeps the entry
  // out of menus without stopping it from being a default program.
  writeAll(apps / "qrv-recorder.desktop",
           "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
               " %f\nMimeType=application/octet-stream;application/zip;\nNoDisplay=true\n");
  writeAll(root / "config" / "mimeapps.list",
           "[Default Applications]\napplication/octet-stream=qrv-recorder.desktop\n"
           "application/zip=qrv-recorder.desktop\n");
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
  // The system's type database stays readable; its programs do not count.
  ::setenv("XDG_DATA_DIRS", ((root / "data").string() + ":/usr/share").c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
}

// The manager's team chat is this controller (its client, chats and
// messages) and its web service the application's; the made folders go
// nowhere.
void wireToTeamChat(RemoteFile::RemoteFileManager& manager,
                    const std::shared_ptr<Controllers::TeamChatController>& controller) {
  using Neighbours = RemoteFile::RemoteFileManager::Neighbours;
  // The functions hold the controller by shared_ptr, so it lives as long as the manager keeps
  // them. That is why the tests let go of the manager first and of the controller afterwards.
  Neighbours n;
  n.teamClient = [controller] { return controller->teamClient(); };
  n.findChat = [controller](const UCC::UserChatID& id) { return controller->findChat(id); };
  // One slot serves both signals. messageReceived carries an extra bool, which the lambda drops;
  // messageChanged already fits the slot. The connections go back to the caller, who can then cut
  // them.
  n.onMessages = [controller](Neighbours::MessageSlot slot) {
    return std::vector<boost::signals2::connection>{
        controller->messageReceived.connect(
            [slot](Team::TeamChat* chat, UCC::UI::AMessage* message, bool) { slot(chat, message); }),
        controller->messageChanged.connect(slot)};
  };
  // Asked for at each call and not captured here: the first test installs its web service long
  // after the manager has been wired and started.
  n.webService = [] { return Application::App::getWebService(); };
  manager.setNeighbours(std::move(n));
}

// Describes a file the sender has finished uploading. The size is only what the message claims, so
// a test can announce a huge file without having one.
UCC::UI::AttachmentMessage::File file(const std::string& sid, const std::string& name, uint64_t size) {
  UCC::UI::AttachmentMessage::File f;
  f.sid = sid;
  f.name = name;
  f.size = size;
  f.status = UCC::UI::AttachmentMessage::kReady;
  return f;
}

TEST(RemoteFileServer, AMessagesFilesAreRefusedFetchedResumedAndOpenedWithTheDesktopsProgram) {
  // mkdtemp writes the real name over the six X in place, so made must be a writable string and is
  // turned into a path only after the call.
  std::string made = "/tmp/qrv_rfm_server_XXXXXX";
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const fs::path root = made;
  // Before anything asks the desktop for a program.
  installRecordingHandler(root / "desktop");

  Utils::SOM::instance().createAll();
  Testing::LocalService service;
  service.useStateDir(root / "state");
  service.start();
  // The owner, 1001, is also the account the message further down is addressed to.
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/generate", R"({"users": 1, "chats": 0, "members": 1, "owner": 1001})")
                  .ok());
  // The storage listens on a port of its own, and the faults for downloads are set and read back
  // through that port, not through the service's usual admin address.
  const unsigned short storagePort = Testing::LocalService::portOf(service.storageUrl());

  // 20 MB that tell every offset apart, uploaded as another user's attachment.
  std::string archive(20'000'000, '\0');
  // The first term repeats every 256 bytes, the second shifts the pattern by one every 65,536:
  // offset 0 holds 0, offset 1 holds 239, offset 65,536 holds 1. Without the second term, a resume
  // that was wrong by a multiple of 256 would leave the same bytes and go unnoticed.
  for (size_t i = 0; i < archive.size(); ++i) archive[i] = char((i * 7919 + i / 65536) & 0xFF);
  const fs::path source = root / "archive.zip";
  writeAll(source, archive);
  std::string archiveSid;
  {
    // The uploader needs its own loop, and only for this block. Locals go in reverse order, so the
    // uploader's handle is dropped before the journal, the settings and the worker it was made
    // with.
    qrv4d_test::Worker worker;
    QRV4D::StorageSettings settings;
    settings.url = service.storageUrl();
    settings.containerSid = service.storageContainer();
    settings.authType = QRV4D::StorageSettings::AuthBasic;
    settings.authString = service.storageAuth();
    qrv4d_test::Journal journal;
    auto up = qrv4d_test::make<qrv4d_test::Uploader>(worker.loop(), settings, journal);
    up->upload(source.string(), "archive.zip");
    // The sid is read only after the upload has come to its end. It names the file in the message,
    // in the storage's fault path and in the manager's records.
    ASSERT_TRUE(journal.waitFinal());
    archiveSid = up->fileSid();
  }
  ASSERT_FALSE(archiveSid.empty());
  // The expected photo is taken from the service's own state folder, so the later comparison is
  // with the very bytes the storage serves.
  const std::string photo = readAll(service.stateDir() / "files" / "fixture-photo-jpg.bin");
  ASSERT_FALSE(photo.empty());

  teamWorkerName = "TEAM";
  // The instance is shared by the whole process, so it may be serving already; each test destroys
  // it at its end and the next one starts it afresh.
  if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
  {
    // The block makes the window, and all that posts to it, go away before the team thread is
    // destroyed and the service stopped.
    Application::MessageWindow window;
    Application::App::instance().controllers.preferences = std::make_shared<Controllers::PreferencesController>();
    auto neighbours = std::make_shared<team_chat_test::FakeNeighbours>();
    neighbours->signInAsDemo(service.chatUrl());
    auto controller = std::make_shared<Controllers::TeamChatController>(team_chat_test::wire(neighbours));
    Application::App::instance().controllers.teamChat = controller;
    controller->init();

    // The throttle's clock moves by hand, 50 ms per turn of the loop.
    uint64_t clock = async::now() + 10'000;
    // The function refers to the local clock variable, so the previous clock has to be put back
    // before this block ends.
    auto previous = async::setClock([&] { return async::TickMs(clock); });
    // Turns the loop by hand until the condition holds. The quit is posted before the loop runs,
    // so runMessageLoop handles what is queued and returns instead of waiting. The limit of 60
    // seconds is real time, not the manual clock, and the condition is asked once more at the end,
    // so one that comes true on the last turn still counts.
    auto until = [&](const std::function<bool()>& condition) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!condition() && std::chrono::steady_clock::now() < deadline) {
        async::task_list::global().step();
        Application::runOnUIThread([] {});
        Application::postQuitMessage(0);
        Application::runMessageLoop();
        // The 500 ms between two progress reports therefore take at least ten turns, however fast
        // or slow the machine is.
        clock += 50;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return condition();
    };

    auto manager = std::make_shared<RemoteFile::RemoteFileManager>();
    // Folder and neighbours are set before init and start, and foldersReady is connected before
    // them as well, so the signal cannot be missed.
    manager->setDataFolder(root / "home" / "QRV");
    wireToTeamChat(*manager, controller);
    bool ready = false;
    manager->foldersReady.connect([&] { ready = true; });
    manager->init();
    manager->start();
    ASSERT_TRUE(until([&] { return ready; }));
    std::vector<std::pair<uint64_t, double>> progress;
    // The photo downloads in the same period, so reports are filtered by key. Each one is stored
    // with the manual clock's time, which is what the spacing check below compares.
    manager->attachmentProgress.connect([&](const std::string& key, double fraction) {
      if (key == archiveSid) progress.emplace_back(clock, fraction);
    });

    // Signing in comes after the manager is running, so its slots are in place before the chat
    // brings any message.
    neighbours->signedIn(true);
    ASSERT_TRUE(until([&] { return controller->connected(); }));

    // The archive's download breaks once after 8,000,000 bytes.
    ASSERT_TRUE(service
                    .admin(storagePort, "POST", "/_admin/faults",
                           R"({"path": "/files/)" + archiveSid + R"(/data", "fault": "drop_after", "bytes": 8000000})")
                    .ok());
    UCC::UI::AttachmentMessage meta;
    meta.attachmentType = UCC::UI::AttachmentMessage::kFile;
    // The extensions in capitals have to be recognised as well: Setup.EXE is expected to be
    // refused, though it has only 23 bytes. The oversized file is 300 times 1,048,576 bytes plus
    // one, and exists here as a number in the message.
    meta.files = {file(archiveSid, "archive.zip", archive.size()), file("fixture-photo-jpg", "photo.JPG", photo.size()),
                  file("fixture-setup-exe", "Setup.EXE", 23), file("fixture-oversized", "oversized.iso", 314'572'801)};
    std::string metaText;
    meta.write(metaText);
    // The meta is itself JSON but travels as a string field, hence jsonText; pasted in raw it
    // would become a nested object.
    const auto said = service.admin("POST", "/_admin/chat/say",
                                    R"({"from": 500000, "to": 1001, "text": "archive.zip", "meta": )" +
                                        jsonText(metaText) + "}");
    ASSERT_TRUE(said.ok()) << said.body;

    auto record = [&](const char* sid) { return manager->findAttachment(sid); };
    // Waits for the last file of the list, because the lines after it use the other files' records
    // without checking them for null.
    ASSERT_TRUE(until([&] { return record("fixture-oversized") != nullptr; }));
    EXPECT_EQ(record("fixture-setup-exe")->state(), RemoteFile::AttachmentStatusUnsafe);
    EXPECT_EQ(record("fixture-oversized")->state(), RemoteFile::AttachmentStatusTooBig);
    // The photo came at once.
    ASSERT_TRUE(until([&] { return record("fixture-photo-jpg")->state() == RemoteFile::AttachmentStatusReady; }))
        << record("fixture-photo-jpg")->state();
    EXPECT_EQ(readAll(record("fixture-photo-jpg")->path()), photo);

    // Opening the archive fetches it first and opens it when whole.
    auto zip = manager->findAttachment(archiveSid);
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->state(), RemoteFile::AttachmentStatusReadyForDownload);
    // False because there is no file to open yet. The same call starts the download and remembers
    // the wish to open, and both show at once, without a turn of the loop.
    EXPECT_FALSE(zip->launch());
    EXPECT_TRUE(zip->launchPending());
    EXPECT_EQ(zip->state(), RemoteFile::AttachmentStatusDownloading);
    // The break: the bytes before it are kept while the downloader waits to
    // go on from there.
    const fs::path part = zip->filePath().string() + ".part";
    // The fault leaves the service's list once it has struck, and the part must hold all that came
    // before it. The check of ec is needed: on an error file_size returns the largest possible
    // number, which would pass the size test.
    ASSERT_TRUE(until([&] {
      std::error_code ec;
      return service.admin(storagePort, "GET", "/_admin/faults").body.find("drop_after") == std::string::npos &&
             fs::file_size(part, ec) >= 8'000'000 && !ec;
    }));
    // A broken connection is not a failure of the record: it stays in the downloading state until
    // the rest has come.
    EXPECT_EQ(zip->state(), RemoteFile::AttachmentStatusDownloading);
    ASSERT_TRUE(until([&] { return zip->state() == RemoteFile::AttachmentStatusReady; })) << zip->state();
    EXPECT_EQ(zip->path(), zip->filePath());
    // Compared inside EXPECT_TRUE, so that a mismatch does not print 20 MB twice.
    EXPECT_TRUE(readAll(zip->path()) == archive) << "the resumed file differs";

    // Progress: fractions that only grow, never two within 500 ms.
    ASSERT_FALSE(progress.empty());
    for (size_t i = 0; i < progress.size(); ++i) {
      EXPECT_GT(progress[i].second, 0.0);
      EXPECT_LE(progress[i].second, 1.0);
      if (i == 0) continue;
      // The first report has nothing before it and is skipped above. Reports at 10,000 and 10,500
      // pass; 10,000 and 10,450 would not.
      EXPECT_GE(progress[i].first - progress[i - 1].first, 500u) << i;
      EXPECT_GE(progress[i].second, progress[i - 1].second) << i;
    }

    // The desktop's program got the file.
    const fs::path launched = root / "desktop" / "launched";
    ASSERT_TRUE(until([&] { return fs::exists(launched); }));
    EXPECT_EQ(readAll(launched), zip->path().string());
    // The wish to open is used up by the launch, so it does not linger on the record.
    EXPECT_FALSE(zip->launchPending());

    // Avatars through the web service and the storage's published pictures:
    // 2001 and 2002 share one URL, 2003 and 2004 have URLs ending in the same
    // file name, 2005 has none.
    {
      // The proxy is given the address of this processor, so at the end of the block the proxy is
      // terminated first and the processor stopped after it.
      ASIO::Processor web("WEBTEST");
      web.start();
      web.waitStarted();
      auto proxy = std::make_shared<tb::web::QRV::ServicesProxy>(&web);
      ASSERT_TRUE(proxy->init({1, service.webApiUrl(), service.clientId(), service.clientSecret()}));
      TBService::instance().setServicesProxy(proxy);
      Application::App::instance().setWebService(std::make_shared<WebAPI::Service>());
      std::vector<uint64_t> changed;
      // The slot writes to a vector of this block. Declared after the vector, the scoped
      // connection is cut before the vector goes, while the manager lives on.
      boost::signals2::scoped_connection c =
          manager->avatarChanged.connect([&](uint64_t id) { changed.push_back(id); });
      const std::vector<uint64_t> ids = {2001, 2002, 2003, 2004, 2005};
      // The first call for an id sets the fetch going, and later calls give the record as it
      // stands by then. The wait counts notifications, and the user without a picture has to be
      // reported too.
      for (uint64_t id : ids) manager->getAvatar(id);
      EXPECT_TRUE(until([&] { return changed.size() >= ids.size(); })) << changed.size();
      using State = RemoteFile::RemoteFileRecord::State;
      auto avatar = [&](uint64_t id) { return manager->getAvatar(id); };
      for (uint64_t id : {2001, 2002, 2003, 2004}) EXPECT_EQ(avatar(id)->state, State::StateReady) << id;
      EXPECT_EQ(avatar(2005)->state, State::StateNoAvatar);
      // One URL means one file on disk for both users, while the heart badge belongs to the user:
      // 2002 has it and 2001 does not.
      EXPECT_EQ(avatar(2001)->localPath, avatar(2002)->localPath);
      EXPECT_TRUE(avatar(2002)->hasHeartBadge());
      EXPECT_FALSE(avatar(2001)->hasHeartBadge());
      // The local name cannot come from the last part of the URL alone, or one of these two
      // pictures would overwrite the other.
      EXPECT_NE(avatar(2003)->localPath, avatar(2004)->localPath);
      const std::string left = readAll(avatar(2003)->localPath);
      const std::string right = readAll(avatar(2004)->localPath);
      // These are the first four bytes of the PNG signature; an error page stored as a picture
      // would fail here.
      EXPECT_EQ(left.substr(0, 4), "\x89PNG");
      EXPECT_EQ(right.substr(0, 4), "\x89PNG");
      EXPECT_NE(left, right) << "two users showed one picture";
      // The shared picture and the right one are the same fixture file.
      EXPECT_EQ(readAll(avatar(2001)->localPath), right);
      // The application's pointers are cleared before the proxy ends, so nothing can reach it
      // through them any more.
      Application::App::instance().setWebService(nullptr);
      TBService::instance().setServicesProxy(nullptr);
      proxy->terminate();
      web.stop(true);
    }

    manager->stop();
    manager.reset();
    async::setClock(previous);
    controller->releaseClient();
    // Twenty more turns let work that was queued during the release run while the window and the
    // controller still exist.
    for (int i = 0; i < 20; ++i) {
      Application::runOnUIThread([] {});
      Application::postQuitMessage(0);
      Application::runMessageLoop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Application::App::instance().controllers.teamChat.reset();
    controller.reset();
    Application::App::instance().controllers.preferences.reset();
    ThreadDispatcher::destroy();
  }
  Team::TeamClientThread::destroyInstance();
  service.stop();
  fs::remove_all(root);
}

// A download into a folder whose disk is full (a tmpfs of 64 KiB): it fails
// saying so, leaves no part of the file behind, and once there is room the
// same file downloads whole.
TEST(RemoteFileFullDisk, ADownloadToAFullDiskSaysSoLeavesNothingAndSucceedsOnceThereIsRoom) {
  std::string made = "/tmp/qrv_rfm_full_XXXXXX";
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const fs::path root = made;
  const fs::path disk = root / "disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
    // errno is saved at once, since removing the folder may change it before the message is put
    // together. Mounting needs privileges that many machines do not give a test, so a refusal
    // skips the test and does not fail it.
    const int error = errno;
    fs::remove_all(root);
    GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(error) << "): the full disk is not tried";
  }
  // A failed ASSERT returns from the test early, and this still takes the mount away. MNT_DETACH
  // works even while a file on the disk is open.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};

  Utils::SOM::instance().createAll();
  Testing::LocalService service;
  // The service's state and the source file lie beside the small disk, not on it, so only the
  // manager's own files can run out of room.
  service.useStateDir(root / "state");
  service.start();
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/generate", R"({"users": 1, "chats": 0, "members": 1, "owner": 1001})")
                  .ok());

  // 256 KiB, four times what the disk holds.
  std::string report(256 * 1024, '\0');
  // As with the archive, but the shift comes every 4,096 bytes: offset 4,096 holds 1 where offset
  // 0 holds 0. The 64 blocks all start with different values.
  for (size_t i = 0; i < report.size(); ++i) report[i] = char((i * 131 + i / 4096) & 0xFF);
  const fs::path source = root / "report.pdf";
  writeAll(source, report);
  std::string sid;
  {
    qrv4d_test::Worker worker;
    QRV4D::StorageSettings settings;
    settings.url = service.storageUrl();
    settings.containerSid = service.storageContainer();
    settings.authType = QRV4D::StorageSettings::AuthBasic;
    settings.authString = service.storageAuth();
    qrv4d_test::Journal journal;
    auto up = qrv4d_test::make<qrv4d_test::Uploader>(worker.loop(), settings, journal);
    up->upload(source.string(), "report.pdf");
    ASSERT_TRUE(journal.waitFinal());
    sid = up->fileSid();
  }
  ASSERT_FALSE(sid.empty());

  teamWorkerName = "TEAM";
  if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    Application::App::instance().controllers.preferences = std::make_shared<Controllers::PreferencesController>();
    auto neighbours = std::make_shared<team_chat_test::FakeNeighbours>();
    neighbours->signInAsDemo(service.chatUrl());
    auto controller = std::make_shared<Controllers::TeamChatController>(team_chat_test::wire(neighbours));
    Application::App::instance().controllers.teamChat = controller;
    controller->init();
    // The same hand-turned loop as in the first test, without a manual clock: this test does not
    // look at the progress reports.
    auto until = [&](const std::function<bool()>& condition) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!condition() && std::chrono::steady_clock::now() < deadline) {
        async::task_list::global().step();
        Application::runOnUIThread([] {});
        Application::postQuitMessage(0);
        Application::runMessageLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return condition();
    };
    // Every regular file under the disk, with its size.
    auto filesOnDisk = [&] {
      std::vector<std::string> found;
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(disk, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (it->is_regular_file(ec)) found.push_back(it->path().string() + " (" + std::to_string(it->file_size(ec)) + ")");
      return found;
    };

    auto manager = std::make_shared<RemoteFile::RemoteFileManager>();
    manager->setDataFolder(disk / "QRV");
    wireToTeamChat(*manager, controller);
    bool ready = false;
    manager->foldersReady.connect([&] { ready = true; });
    manager->init();
    manager->start();
    ASSERT_TRUE(until([&] { return ready; }));
    neighbours->signedIn(true);
    ASSERT_TRUE(until([&] { return controller->connected(); }));

    UCC::UI::AttachmentMessage meta;
    meta.attachmentType = UCC::UI::AttachmentMessage::kFile;
    meta.files = {file(sid, "report.pdf", report.size())};
    std::string metaText;
    meta.write(metaText);
    ASSERT_TRUE(service
                    .admin("POST", "/_admin/chat/say",
                           R"({"from": 500000, "to": 1001, "text": "report.pdf", "meta": )" + jsonText(metaText) + "}")
                    .ok());
    ASSERT_TRUE(until([&] { return manager->findAttachment(sid) != nullptr; }));
    auto record = manager->findAttachment(sid);
    // Unlike the photo in the first test, this file is not fetched by itself, so the full disk is
    // met only when the test asks for the download.
    ASSERT_EQ(record->state(), RemoteFile::AttachmentStatusReadyForDownload);
    std::vector<std::string> changes;
    boost::signals2::scoped_connection changed =
        manager->attachmentChanged.connect([&](const std::string& key) { changes.push_back(key); });

    // The disk fills up: the download fails because of it, and neither the
    // file nor its part stays.
    ASSERT_TRUE(record->download());
    EXPECT_EQ(record->state(), RemoteFile::AttachmentStatusDownloading);
    ASSERT_TRUE(until([&] { return record->state() == RemoteFile::AttachmentStatusFailed; })) << record->state();
    EXPECT_EQ(record->failure(), RemoteFile::DownloadFailure::DiskFull);
    EXPECT_NE(std::find(changes.begin(), changes.end(), sid), changes.end()) << "the failure was not told";
    // Waited for and not checked at once, since the part may be removed a moment after the state
    // has changed.
    EXPECT_TRUE(until([&] { return filesOnDisk().empty(); })) << testing::PrintToString(filesOnDisk());
    EXPECT_TRUE(record->path().empty());

    // Room again: the same file comes whole, by a download like the first.
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=1m,mode=0700"), 0) << std::strerror(errno);
    ASSERT_TRUE(record->download()) << "a second download of the file does not start";
    ASSERT_TRUE(until([&] { return record->state() == RemoteFile::AttachmentStatusReady; })) << record->state();
    // The earlier reason must not outlive the successful download.
    EXPECT_EQ(record->failure(), RemoteFile::DownloadFailure::None);
    EXPECT_TRUE(readAll(record->path()) == report) << "the downloaded file differs";
    EXPECT_FALSE(fs::exists(record->filePath().string() + ".part"));

    changed.disconnect();
    manager->stop();
    manager.reset();
    controller->releaseClient();
    for (int i = 0; i < 20; ++i) {
      Application::runOnUIThread([] {});
      Application::postQuitMessage(0);
      Application::runMessageLoop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Application::App::instance().controllers.teamChat.reset();
    controller.reset();
    Application::App::instance().controllers.preferences.reset();
    ThreadDispatcher::destroy();
  }
  Team::TeamClientThread::destroyInstance();
  service.stop();
  ::umount2(disk.c_str(), MNT_DETACH);
  // The disk has just been unmounted, so the guard is left without a path and its destructor has
  // nothing to detach. The unmount comes before remove_all, because a mount point in use cannot be
  // removed.
  unmount.at.clear();
  fs::remove_all(root);
}

}  // namespace remotefile_server_test
