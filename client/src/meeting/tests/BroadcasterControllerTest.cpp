// The media broadcaster of the meeting control: uploads and their refusals,
// the resource lists and the conversion poll, the notices, and the player as
// the SDK's broadcast notifications drive it. The web service is a fake that
// answers at once or when the test says; the task list runs on the
// fixture's clock.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "account/AccountController.h"
#include "meeting/BroadcasterController.h"
#include "meeting/MeetingController.h"
#include "meetingclient/MeetingFeatures.h"
#include "remotefile/RemoteFileManager.h"
#include "ui/engine/Binding.h"
#include "ui/engine/FileTokens.h"
#include "webapi/TaskWSCall.h"

namespace broadcaster_controller_test {

using Meeting::BroadcasterController;
using Meeting::BroadcasterNotification;
using tb::types::BroadcasterState;

// The storage calls of the web service, each answered from the test's
// tables; uploads wait until the test finishes them.
class FileService : public qrv_test::FakeWebService {
 public:
  // Keeps both callbacks of an upload that has started, so a test can report progress or finish it
  // at a moment of its own choosing.
  struct Upload {
    std::string path;
    WebAPI::Callback<web::FileResource> reply;
    WebAPI::ProgressCallback progress;
  };
  // Answers nothing by itself. The entry's index in uploads is the order of the start, so the
  // second file uploaded is uploads[1], also after the first has been cancelled.
  void uploadFile(const tb::web::FileResourceUploadParameters& p, WebAPI::Callback<web::FileResource> cb,
                  WebAPI::ProgressCallback progress) override {
    calls.push_back("uploadFile " + p.path + " " + p.resourceType);
    uploads.push_back({p.path, std::move(cb), std::move(progress)});
  }
  // Replies before it returns. The limit and the quoted description go into the recorded call, so
  // a test can check the whole request with one string.
  void filesList(const tb::web::FileResourceListParameters& p, WebAPI::Callback<web::FileResourceList> cb) override {
    calls.push_back("filesList " + p.resourceType + " " + std::to_string(p.limit) + " '" + p.description + "'");
    if (listStatus != WebAPI::Ok) return cb({listStatus, nullptr});
    auto list = std::make_shared<web::FileResourceList>();
    // A type that no test has filled in gives an empty list with status Ok, because operator[]
    // creates the entry. Only listStatus makes the call fail.
    list->files = lists[p.resourceType];
    list->total = static_cast<int32_t>(list->files.size());
    cb({WebAPI::Ok, list});
  }
  // Hands out a fresh copy of the table's entry, so a test can move a conversion on by replacing
  // files[id] between two polls. An id not in the table answers Failed with a null resource.
  void getFile(const tb::web::FileResourceGetParameters& p, WebAPI::Callback<web::FileResource> cb) override {
    calls.push_back("getFile " + p.fileId);
    auto it = files.find(p.fileId);
    if (it == files.end()) return cb({WebAPI::Failed, nullptr});
    cb({WebAPI::Ok, std::make_shared<web::FileResource>(it->second)});
  }
  // The entry stays in lists and files even when the deletion succeeds. A resource that disappears
  // after this call was therefore removed by the controller, not by the fake, and a reload would
  // bring it back.
  void deleteFile(const tb::web::FileResourceDeleteParameters& p, WebAPI::Callback<web::FileResourceDelete> cb) override {
    calls.push_back("deleteFile " + p.fileId);
    cb({deleteStatus, deleteStatus == WebAPI::Ok ? std::make_shared<web::FileResourceDelete>() : nullptr});
  }
  // Records the description exactly as it was sent and leaves the tables alone, so a new
  // description seen later in the controller's resources does not come from here.
  void updateFile(const tb::web::FileResourceUpdateParameters& p, WebAPI::Callback<web::FileResourceUpdate> cb) override {
    calls.push_back("updateFile " + p.fileId + " " + p.description);
    cb({updateStatus, updateStatus == WebAPI::Ok ? std::make_shared<web::FileResourceUpdate>() : nullptr});
  }
  // The rates a subscription load asks for alongside: none.
  void getAvailableRates(const tb::web::RatesParameters&, WebAPI::Callback<web::Rates> cb) override {
    cb({WebAPI::Ok, std::make_shared<web::Rates>()});
  }
  void getEnabledRates(const tb::web::RatesParameters&, WebAPI::Callback<web::Rates> cb) override {
    cb({WebAPI::Ok, std::make_shared<web::Rates>()});
  }
  std::vector<Upload> uploads;
  std::map<std::string, std::vector<web::FileResource>> lists;
  std::map<std::string, web::FileResource> files;
  // These statuses hold for every later call of their kind until the test sets them back, not just
  // for the next one.
  WebAPI::CallStatus listStatus = WebAPI::Ok;
  WebAPI::CallStatus deleteStatus = WebAPI::Ok;
  WebAPI::CallStatus updateStatus = WebAPI::Ok;
};

// Records every call of the player.
class FakeBroadcastFeature : public tb::meeting::MeetingBroadcastFeature {
 public:
  tb::meeting::MeetingSession* session() override { return nullptr; }
  tb::meeting::MeetingConfiguration* configuration() override { return nullptr; }
  void startRecording(const std::string& url, bool flag, const std::string& password, const std::string& id) override {
    // The flag is written as 0 or 1, since std::to_string turns a bool into an int.
    calls.push_back("startRecording " + url + " " + std::to_string(flag) + " " + password + " " + id);
  }
  void playRecording() override { calls.push_back("playRecording"); }
  void pauseRecording() override { calls.push_back("pauseRecording"); }
  void seekRecording(int32_t position) override { calls.push_back("seekRecording " + std::to_string(position)); }
  int32_t getRecordingBroadcastDuration() override { return duration; }
  int32_t getRecordingBroadcastProgress() override { return progress; }
  std::string getBroadcastResourceAudioUrl() override { return {}; }
  std::string getBroadcastResourceGlintorUrl() override { return {}; }
  void startPresentation(const std::string& url, const std::string& id) override {
    calls.push_back("startPresentation " + url + " " + id);
  }
  void showPresentationPage(const std::string& page) override { calls.push_back("showPresentationPage " + page); }
  std::string getPresentationUrl() override { return {}; }
  std::string getPresentationPageUrl() override { return pageUrl; }
  void stop() override { calls.push_back("stop"); }
  int32_t getBroadcastingState() override { return state; }
  tb::types::SessionId getBroadcasterOwnerId() override { return {}; }
  std::vector<std::string> calls;
  // Plain values that the getters above return. Nothing in the fake changes them, so playing or
  // seeking does not move progress or state.
  int32_t duration = 0, progress = 0, state = 0;
  std::string pageUrl;
};

// Builds a resource as the service would send it. The description carries an HTML entity so that
// tests can see it decoded. Pages are numbered from 1 and their last field holds the id:
// document("42", 100) has int/42/1, int/42/2 and int/42/3.
web::FileResource document(const std::string& id, int32_t progress, int32_t pages = 3) {
  web::FileResource r;
  r.id = id;
  r.name = id + ".pdf";
  r.description = "Deck &amp; notes";
  r.resource_type = "broadcast_resource";
  r.url = "https://files.test/" + id;
  r.conversion_progress = progress;
  r.media.document = true;
  for (int32_t i = 0; i < pages; ++i)
    r.pages.push_back({i + 1, "p" + std::to_string(i + 1), "img" + std::to_string(i + 1), "",
                       "int/" + id + "/" + std::to_string(i + 1)});
  return r;
}

// Gives each test a running meeting with the fake service and the fake player in place, records
// all that is posted to the UI, and has a temporary folder for real files, since the controller
// reads file sizes from disk.
class BroadcasterControllerTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    // Has to come first: the meeting that the broadcaster is taken from below belongs to the base
    // fixture.
    MeetingFixture::SetUp();
    Application::App::instance().setWebService(files);
    // Each event goes into two lists: events has only the names, for checks on what came last, and
    // values has the names with their payloads, for posted().
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value& value) {
      events.push_back(name);
      values.push_back({name, value});
    });
    subscription = std::make_shared<web::Subscription>();
    // 100 less 10 leaves 90 MB free. The tests on refused uploads depend on this: a file of 91 MB
    // is just too big.
    subscription->max_storage_size = "100";
    subscription->current_storage_size = "10";
    Application::App::getAccountController()->setSubscription(subscription, false);
    broadcaster = meeting->broadcasterController();
    ASSERT_TRUE(broadcaster);
    // The lambda reads withFeature and feature each time it is called, so a test can change either
    // after SetUp. It captures the fixture, which is why TearDown takes the source away again.
    broadcaster->setFeatureSource([this]() -> std::shared_ptr<tb::meeting::MeetingBroadcastFeature> {
      return withFeature ? feature : nullptr;
    });
    broadcaster->onMeetingStarted();
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder = std::filesystem::temp_directory_path() / ("qrv-broadcaster-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // Done before the base class tears the meeting down, so the controller no longer holds a
    // lambda that points into this fixture.
    broadcaster->setFeatureSource(nullptr);
    broadcaster.reset();
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that can't be removed does not
    // fail the test or skip the base TearDown below.
    std::filesystem::remove_all(folder, ignored);
    MeetingFixture::TearDown();
  }

  // A file of that many bytes (sparse, so large sizes cost nothing).
  std::string file(const std::string& name, uint64_t size = 1000) {
    const auto path = folder / name;
    // The temporary stream closes at the end of this statement, so the file exists and its byte is
    // written before resize_file, which needs an existing file, sets the final size.
    std::ofstream(path).put('x');
    std::filesystem::resize_file(path, size);
    return path.string();
  }
  // The values of the events of that name since the last clear.
  std::vector<uie::Value> posted(const std::string& name) {
    std::vector<uie::Value> out;
    for (const auto& [n, v] : values)
      if (n == name) out.push_back(v);
    return out;
  }
  // Also empties the service's recorded calls, but leaves files->uploads and the player's calls
  // alone. Pending uploads keep their index and can still be answered after a clear.
  void clear() {
    events.clear();
    values.clear();
    files->calls.clear();
  }
  std::string str(const uie::Value& v, const char* key) { return uie::valueToUtf8String(v.getOr(key)); }
  // Writes each open notice as key, state, name and percent, in list order, such as "r1 2 r1.pdf
  // 40". In the expected strings below, state 1 is uploading, 2 converting, 0 done and 3 failed.
  std::vector<std::string> active() {
    std::vector<std::string> out;
    for (const auto& e : broadcaster->notifications->active)
      out.push_back(e.key + " " + std::to_string(e.state) + " " + e.name + " " + std::to_string(e.progress));
    return out;
  }

  std::shared_ptr<FileService> files = std::make_shared<FileService>();
  std::shared_ptr<web::Subscription> subscription;
  std::shared_ptr<BroadcasterController> broadcaster;
  std::shared_ptr<FakeBroadcastFeature> feature = std::make_shared<FakeBroadcastFeature>();
  bool withFeature = true;
  std::vector<std::pair<std::string, uie::Value>> values;
  std::filesystem::path folder;
};

// These rules are static functions, so the test needs no fixture, meeting or service.
TEST(BroadcasterRules, StorageFileTypesAndPlayerUrls) {
  struct Storage {
    const char* label;
    const char* max;
    const char* current;
    uint64_t size;
    bool fits;
  } storage[] = {
      {"1.5 MB into 1 MB free", "100", "99", 3 * (1u << 19), true},
      {"2 MB into 1 MB free", "100", "99", 2u << 20, false},
      {"current above max", "100", "101", 0, false},
      {"4 GiB measured whole", "5000", "0", 4ull << 30, true},
      {"4 GiB into 4095 MB", "4095", "0", 4ull << 30, false},
      {"max not a number", "lots", "1", 10, false},
      {"current not a number", "100", "1.5", 10, false},
      {"empty sizes", "", "", 0, false},
      {"trailing text", "100 MB", "1", 10, false},
  };
  // Sizes are compared in whole megabytes, rounded down: 3 * 2^19 bytes are 1.5 MB, count as 1 and
  // fit into 100 - 99 = 1, while 2 MB do not. 4 GiB are 4096 MB, one more than 4095. A current
  // size above the maximum leaves no room even for 0 bytes, and a size that is not wholly a whole
  // number refuses the file.
  for (const auto& c : storage) {
    web::Subscription s;
    s.max_storage_size = c.max;
    s.current_storage_size = c.current;
    EXPECT_EQ(BroadcasterController::fitsStorage(&s, c.size), c.fits) << c.label;
  }
  // Without a subscription nothing fits, not even an empty file.
  EXPECT_FALSE(BroadcasterController::fitsStorage(nullptr, 0));

  struct Type {
    const char* path;
    bool accepted;
  } types[] = {{"/a/b.pdf", true}, {"/a/b.PDF", false}, {"deck.pptx", true}, {"v.mov", true}, {"song.wav", true},
               {"x.tar.gz", false}, {"/dir.pdf/file", false}, {"noext", false}, {"a.mp4.txt", false}};
  // Only the text after the last dot of the file name counts, and its letter case matters: b.PDF
  // and a.mp4.txt are refused, and the dot in the directory of /dir.pdf/file does not help.
  for (const auto& c : types) EXPECT_EQ(BroadcasterController::isAcceptedFileType(c.path), c.accepted) << c.path;

  struct Url {
    const char* url;
    const char* id;
  } urls[] = {{"http://r/a.g722?id=42", "42"}, {"x?pswd=***&id=7&k=1", "7"}, {"deck", ""}, {"a?id=", ""},
              {"a?vid=3", "3"}};
  // The id ends at the next ampersand, so x?pswd=***&id=7&k=1 gives 7. A URL without an id, or
  // with an empty one, gives an empty string rather than an error.
  for (const auto& c : urls) EXPECT_EQ(BroadcasterController::idFromUrl(c.url), c.id) << c.url;
}

TEST_F(BroadcasterControllerTest, RefusedUploadsStartNothingAndTheErrorStaysUntilCleared) {
  // The file really exists and is small, so its upper-case extension is the only reason left to
  // refuse it.
  const std::string caps = file("deck.PDF");
  broadcaster->uploadFile(caps);
  ASSERT_EQ(posted("broadcaster-file-upload-fail").size(), 1u);
  EXPECT_EQ(str(posted("broadcaster-file-upload-fail")[0], "uploadingError"), "unsupported_file_type");
  // The refusal's event has no path at all: the key is undefined, not an empty string. A page that
  // handles this event must not rely on it.
  EXPECT_TRUE(posted("broadcaster-file-upload-fail")[0].getOr("path").isUndefined());
  // A good file is refused the same way while the error stands.
  const std::string good = file("deck.pdf");
  broadcaster->uploadFile(good);
  EXPECT_EQ(posted("broadcaster-file-upload-fail").size(), 2u);
  EXPECT_TRUE(files->uploads.empty());
  broadcaster->resetUploadingError();
  EXPECT_TRUE(broadcaster->uploadingError.empty());
  EXPECT_EQ(events.back(), "broadcaster-change");

  // Too big for the free storage, then without a subscription.
  const std::string big = file("big.mp4", 91ull << 20);
  clear();
  broadcaster->uploadFile(big);
  EXPECT_EQ(broadcaster->uploadingError, "not_enough_space");
  broadcaster->resetUploadingError();
  Application::App::getAccountController()->setSubscription(nullptr, false);
  broadcaster->uploadFile(good);
  EXPECT_EQ(broadcaster->uploadingError, "not_enough_space");
  EXPECT_TRUE(files->uploads.empty());
  EXPECT_TRUE(broadcaster->uploads.empty());
  // A path that names no file is the file system's error.
  broadcaster->resetUploadingError();
  // The extension is accepted and the error has been reset, so neither can refuse the file first.
  // There is still no subscription here, so the exception also shows that the size is read before
  // the storage is judged. Callers must be ready for it.
  EXPECT_THROW(broadcaster->uploadFile((folder / "missing.pdf").string()), std::filesystem::filesystem_error);
}

TEST_F(BroadcasterControllerTest, AnUploadReportsProgressThenConvertsUntilTheServiceIsDone) {
  const std::string path = file("deck.pdf", 2000);
  // The same path gives the same token each time, so the test can work out the key that the
  // controller uses for its events and notices.
  const std::string key = uie::files::tokenFor(path);
  broadcaster->uploadFile(path);
  broadcaster->uploadFile(path);  // the same path again: nothing
  ASSERT_EQ(files->uploads.size(), 1u);
  EXPECT_EQ(files->calls[0], "uploadFile " + path + " broadcast_resource");
  // One progress event is posted at the start, before the service has reported anything, so the
  // page can show the file at once.
  ASSERT_EQ(posted("broadcaster-file-upload-progress").size(), 1u);
  EXPECT_EQ(str(posted("broadcaster-file-upload-progress")[0], "path"), key);  // the page's token, not the path
  EXPECT_EQ(active(), std::vector<std::string>{key + " 1 deck.pdf 0"});

  // 500 of 2000 bytes: the event carries the fraction 0.25, the notice the percentage 25.
  files->uploads[0].progress(500, 2000, tb::HTTPRequest::Ptr());
  // The controller handles the service's reports through the task list, so the clock has to move
  // on before their effects can be checked.
  runFor(400);
  const auto progress = posted("broadcaster-file-upload-progress");
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_DOUBLE_EQ(progress[1].getOr("progress").floatReading().value_or(-1), 0.25);
  EXPECT_EQ(active(), std::vector<std::string>{key + " 1 deck.pdf 25"});

  // Done: processing under the path, the list reloads, the converting
  // resource takes over the notice under its id.
  files->lists["broadcast_resource"] = {document("r1", 40)};
  // Each source gives its own percentage: 0 in the upload's reply, 40 in the list, 70 from the
  // poll. The number in the notice thus tells which answer it was taken from.
  files->files["r1"] = document("r1", 70);
  clear();
  files->uploads[0].reply({WebAPI::Ok, std::make_shared<web::FileResource>(document("r1", 0))});
  runFor(400);
  ASSERT_EQ(posted("broadcaster-file-upload-success").size(), 1u);
  EXPECT_EQ(posted("broadcaster-file-upload-success")[0].getOr("errorCode").intReading(), 0);
  // 2147483647 is the largest int32_t, so the list is asked for without a practical limit, and
  // with an empty description. No getFile is made yet: the first poll waits for its interval.
  EXPECT_EQ(files->calls, (std::vector<std::string>{"filesList broadcast_resource 2147483647 ''"}));
  // There is just one notice, so the one under the path's token is gone. Had it stayed, the user
  // would see the same file twice.
  EXPECT_EQ(active(), std::vector<std::string>{"r1 2 r1.pdf 40"});
  EXPECT_TRUE(broadcaster->hasFiles);
  EXPECT_EQ(broadcaster->findResource("r1").description, "Deck & notes");
  EXPECT_EQ(broadcaster->processing.count("r1"), 1u);
  EXPECT_TRUE(broadcaster->uploads.empty());
  ASSERT_EQ(posted("broadcaster-resources-load-success").size(), 1u);
  EXPECT_EQ(events.back(), "broadcaster-change");

  // The poll every 5 s until the conversion is done.
  clear();
  // The extra 300 ms let the poll's answer be handled, yet are too short for a second poll, so
  // exactly one getFile is expected.
  runFor(BroadcasterController::kPollIntervalMs + 300);
  EXPECT_EQ(files->calls, std::vector<std::string>{"getFile r1"});
  EXPECT_EQ(active(), std::vector<std::string>{"r1 2 r1.pdf 70"});
  files->files["r1"] = document("r1", 100);
  runFor(BroadcasterController::kPollIntervalMs + 300);
  EXPECT_EQ(active(), std::vector<std::string>{"r1 0 r1.pdf 100"});
  EXPECT_TRUE(broadcaster->processing.empty());
  // One change event for each of the two polls, the one that ends the conversion included.
  EXPECT_EQ(posted("broadcaster-file-change").size(), 2u);
  clear();
  // Three more intervals without a call show that polling stops once nothing is left in
  // processing.
  runFor(3 * BroadcasterController::kPollIntervalMs);
  EXPECT_TRUE(files->calls.empty());
}

// The remote-file manager's files by URL: those the test has made local,
// and every URL asked for.
class ThumbnailFiles : public RemoteFile::RemoteFileManager {
 public:
  // The URL is noted even when the answer is null, so asked also lists the requests for files that
  // are not local yet.
  std::shared_ptr<RemoteFile::DownloadFile> getDownloadFile(const std::string& url) override {
    asked.push_back(url);
    const auto it = local.find(url);
    return it == local.end() ? nullptr : std::make_shared<RemoteFile::DownloadFile>(it->second, url);
  }
  std::vector<std::string> asked;
  std::map<std::string, std::filesystem::path> local;
};

// A finished resource's thumbnail comes through the remote-file manager:
// one already local is taken with the list, one still downloading once its
// download ends (with the resource's change posted), one in conversion once
// the poll finds it done; a resource without a thumbnail, or whose
// thumbnail is local already, asks for nothing.
TEST_F(BroadcasterControllerTest, ThumbnailsOfFinishedResourcesComeThroughTheRemoteFileManager) {
  auto thumbnails = std::make_shared<ThumbnailFiles>();
  Application::App::instance().controllers.remoteFile = thumbnails;
  // SetUp has already made this call, but before the manager above was in place. It is made again
  // so that the controller starts with the manager there.
  broadcaster->onMeetingStarted();
  const std::string a = "https://files.test/a.png", b = "https://files.test/b.png", c = "https://files.test/c.png";
  thumbnails->local[a] = "/cache/a.png";
  auto withThumbnail = [](web::FileResource r, const std::string& url) {
    r.thumbnail_url = url;
    return r;
  };
  // One resource for each case: r1 is finished with a local picture, r2 is finished but its
  // picture is not there yet, r3 is still converting at 40, and r4 has no thumbnail.
  files->lists["broadcast_resource"] = {withThumbnail(document("r1", 100), a), withThumbnail(document("r2", 100), b),
                                        withThumbnail(document("r3", 40), c), document("r4", 100)};
  broadcaster->loadResources("broadcast_resource", "");
  runFor(400);
  EXPECT_EQ(broadcaster->findResource("r1").local_url, "/cache/a.png");
  EXPECT_EQ(broadcaster->findResource("r2").local_url, "");
  // c is missing because r3 is still converting, and r4 has no URL to ask for. r2 was asked for,
  // but its local_url stays empty.
  EXPECT_EQ(thumbnails->asked, (std::vector<std::string>{a, b}));

  clear();
  thumbnails->asked.clear();
  // A download that belongs to no resource posts nothing, which matters because the signal comes
  // for any file the manager fetches.
  thumbnails->downloadFileChanged("https://elsewhere.test/x.png");
  EXPECT_TRUE(posted("broadcaster-file-change").empty());
  // The file is made local before the signal is sent, because the controller answers the signal by
  // asking the manager for the URL again. In the other order it would get null.
  thumbnails->local[b] = "/cache/b.png";
  thumbnails->downloadFileChanged(b);
  EXPECT_EQ(broadcaster->findResource("r2").local_url, "/cache/b.png");
  ASSERT_EQ(posted("broadcaster-file-change").size(), 1u);
  EXPECT_EQ(str(posted("broadcaster-file-change")[0], "id"), "r2");
  EXPECT_EQ(thumbnails->asked, std::vector<std::string>{b});

  // r3's conversion ends; its thumbnail is there by then.
  thumbnails->asked.clear();
  thumbnails->local[c] = "/cache/c.png";
  files->files["r3"] = withThumbnail(document("r3", 100), c);
  runFor(BroadcasterController::kPollIntervalMs + 300);
  EXPECT_EQ(broadcaster->findResource("r3").local_url, "/cache/c.png");
  EXPECT_EQ(thumbnails->asked, std::vector<std::string>{c});
  // A later download of the same picture changes nothing more.
  clear();
  thumbnails->downloadFileChanged(a);
  EXPECT_TRUE(posted("broadcaster-file-change").empty());
  // The application object outlives this test, so the manager is taken out again; otherwise later
  // tests would run with it.
  Application::App::instance().controllers.remoteFile.reset();
}

TEST_F(BroadcasterControllerTest, CancelledAndFailedUploads) {
  const std::string a = file("a.mp3");
  const std::string b = file("b.mp3");
  broadcaster->uploadFile(a);
  broadcaster->uploadFile(b);
  ASSERT_EQ(files->uploads.size(), 2u);
  // Letter case differs: nothing is cancelled.
  broadcaster->cancelUpload(folder.string() + "/A.mp3");
  EXPECT_TRUE(broadcaster->cancelPath.empty());
  // Cancelling only notes the path. The upload itself ends when its next progress report comes in,
  // so cancelPath stays set until then.
  broadcaster->cancelUpload(a);
  EXPECT_EQ(broadcaster->cancelPath, a);
  clear();
  files->uploads[0].progress(10, 100, tb::HTTPRequest::Ptr());  // honoured here: no progress event
  runFor(400);
  EXPECT_TRUE(posted("broadcaster-file-upload-progress").empty());
  // Cleared once the cancel has been honoured, so b's upload goes on and is the only notice left.
  EXPECT_TRUE(broadcaster->cancelPath.empty());
  ASSERT_EQ(posted("broadcaster-file-upload-canceled").size(), 1u);
  EXPECT_EQ(str(posted("broadcaster-file-upload-canceled")[0], "path"), uie::files::tokenFor(a));
  EXPECT_EQ(active(), std::vector<std::string>{uie::files::tokenFor(b) + " 1 b.mp3 0"});

  // The service's code 7 is a full account.
  files->uploads[1].reply({static_cast<WebAPI::CallStatus>(7), nullptr});
  runFor(400);
  const auto fail = posted("broadcaster-file-upload-fail");
  ASSERT_EQ(fail.size(), 1u);
  EXPECT_EQ(fail[0].getOr("errorCode").intReading(), 7);
  EXPECT_EQ(str(fail[0], "uploadingError"), "not_enough_space");
  // A failed upload keeps its notice, in state 3 and under the same token, unlike the cancelled
  // one, whose notice is removed.
  EXPECT_EQ(active(), std::vector<std::string>{uie::files::tokenFor(b) + " 3 b.mp3 0"});
  EXPECT_FALSE(broadcaster->state().uploadingError.empty());
}

TEST_F(BroadcasterControllerTest, NoticesClosedByTheUserComeBackOnlyWhenTheirStateChanges) {
  // The test drives the list directly, without uploads, so each rise of notified comes from one of
  // the calls below.
  auto& list = *broadcaster->notifications;
  int notified = 0;
  auto connection = list.stateChanged.connect([&] { ++notified; });
  list.update("k1", BroadcasterNotification::Processing, "dir/one.pdf", 10);
  list.update("k2", BroadcasterNotification::Uploading, "two.pdf", 0);
  // The notice keeps only the file name: dir/one.pdf is shown as one.pdf.
  EXPECT_EQ(list.active[0].name, "one.pdf");
  broadcaster->closeNotification("nope");
  // Two updates make two signals; closing an unknown key adds none.
  EXPECT_EQ(notified, 2);
  broadcaster->closeNotification("k1");
  EXPECT_EQ(notified, 3);
  ASSERT_EQ(list.closed.size(), 1u);
  list.update("k1", BroadcasterNotification::Processing, "one.pdf", 50);  // same state: stays closed, silent
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(list.active.size(), 1u);
  // Processing to Done is a change of state, so the notice comes back and its key leaves the
  // closed list. Otherwise the user would not learn that the file is ready.
  list.update("k1", BroadcasterNotification::Done, "one.pdf", 100);
  EXPECT_EQ(notified, 4);
  ASSERT_EQ(list.active.size(), 2u);
  EXPECT_EQ(list.active[1].key, "k1");  // at the end
  EXPECT_TRUE(list.closed.empty());
}

// Signed in, an upload and a deletion that went through have the account's
// subscription read again, with the storage the service now counts; the
// pages are told once it came.
TEST_F(BroadcasterControllerTest, TheStorageUsedIsReadAgainAfterAnUploadAndADeletion) {
  auto account = Application::App::getAccountController();
  // The account counts as logged in once these are set, as the check below confirms. They are
  // made-up values that only the fake service sees.
  account->tokens().access_token = "at-1";
  account->tokens().refresh_token = "rt-1";
  account->tokens().subscription_id = "1001";
  ASSERT_TRUE(account->isLoggedIn());
  // The account's own subscription, as the fake service is asked for it.
  auto stored = std::make_shared<web::Subscription>(*subscription);
  stored->id = "1001";
  stored->current_storage_size = "12";
  files->subscriptions["meeting:"] = stored;
  // Counts since the last clear, as that empties files->calls. Each step below clears first and
  // then expects exactly one load.
  const auto loads = [&] { return std::count(files->calls.begin(), files->calls.end(), "getSubscription meeting:"); };
  const std::string path = file("deck.pdf", 2000);
  broadcaster->uploadFile(path);
  ASSERT_EQ(files->uploads.size(), 1u);
  clear();
  // Progress 100 means the resource is finished, so no conversion poll mixes with the calls
  // counted here.
  files->uploads[0].reply({WebAPI::Ok, std::make_shared<web::FileResource>(document("r1", 100))});
  runFor(1000);
  EXPECT_EQ(loads(), 1) << testing::PrintToString(files->calls);
  ASSERT_TRUE(account->subscription());
  // SetUp's subscription says 10, so 12 can only have come from the service.
  EXPECT_EQ(account->subscription()->current_storage_size, "12");
  EXPECT_EQ(events.back(), "broadcaster-change");

  stored->current_storage_size = "10";
  clear();
  broadcaster->deleteFile("r1");
  runFor(1000);
  EXPECT_EQ(loads(), 1);
  EXPECT_EQ(account->subscription()->current_storage_size, "10");
  EXPECT_EQ(events.back(), "broadcaster-change");
}

TEST_F(BroadcasterControllerTest, ListsDeletionsAndRenames) {
  files->listStatus = WebAPI::Failed;
  // The failure event names the resource type, so a page that shows several lists can tell which
  // of them failed.
  broadcaster->loadResources("conference_recording", "x");
  runFor(400);
  ASSERT_EQ(posted("broadcaster-resources-load-fail").size(), 1u);
  EXPECT_EQ(str(posted("broadcaster-resources-load-fail")[0], "resource_type"), "conference_recording");
  files->listStatus = WebAPI::Ok;
  files->lists["broadcast_resource"] = {document("d1", 100), document("d2", 100)};
  broadcaster->loadResources("broadcast_resource", "");
  runFor(400);
  EXPECT_TRUE(broadcaster->hasFiles);
  // The load of the recordings failed above, so this flag stays false; the two types are tracked
  // apart.
  EXPECT_FALSE(broadcaster->hasRecordings);
  clear();
  broadcaster->deleteFile("d1");
  runFor(400);
  ASSERT_EQ(posted("broadcaster-file-delete-success").size(), 1u);
  // An unknown id gives a resource with an empty id, so callers test the id to learn whether it
  // was found.
  EXPECT_TRUE(broadcaster->findResource("d1").id.empty());
  EXPECT_EQ(broadcaster->findResource("d2").id, "d2");
  files->deleteStatus = WebAPI::Failed;
  broadcaster->deleteFile("d2");
  runFor(400);
  EXPECT_EQ(posted("broadcaster-file-delete-fail").size(), 1u);
  // The text comes in with its entities and is decoded before it is stored and posted:
  // &lt;name&gt; becomes <name>. The d2 whose deletion has just failed is still there to be
  // renamed.
  broadcaster->updateFile("d2", "New &lt;name&gt;");
  runFor(400);
  ASSERT_EQ(posted("broadcaster-file-change").size(), 1u);
  EXPECT_EQ(str(posted("broadcaster-file-change")[0], "description"), "New <name>");
  EXPECT_EQ(broadcaster->findResource("d2").description, "New <name>");
  files->updateStatus = WebAPI::Failed;
  clear();
  broadcaster->updateFile("d2", "other");
  runFor(400);
  EXPECT_TRUE(events.empty());  // a failed rename is silent
}

TEST_F(BroadcasterControllerTest, ThePlayerFollowsTheBroadcastNotifications) {
  files->lists["broadcast_resource"] = {document("42", 100)};
  files->files["42"] = document("42", 100);
  broadcaster->loadResources("broadcast_resource", "");
  runFor(400);
  clear();
  // The presentation of resource 42 opens; its pages come with the state
  // refresh of the resource.
  broadcaster->onPresentationUrlChanged("https://pp/deck?id=42&x=1");
  EXPECT_EQ(broadcaster->current.id, "42");
  EXPECT_EQ(broadcaster->presentationUrl, "https://pp/deck?id=42&x=1");
  ASSERT_EQ(posted("broadcaster-player-resource-change").size(), 1u);
  runFor(400);
  EXPECT_EQ(broadcaster->current.pages.size(), 3u);
  // Ready: the current page is shown; the controls appear.
  broadcaster->onBroadcastStateChanged(BroadcasterState::Ready);
  // No page has been reported yet, so the first one is shown, by its internal address and not by
  // its image.
  EXPECT_EQ(feature->calls, std::vector<std::string>{"showPresentationPage int/42/1"});
  EXPECT_TRUE(meeting->currentMeetingData().broadcasterControlShown);
  broadcaster->onPresentationPageChanged("int/42/3");
  // Indexes start at 0, so the third page, int/42/3, is 2.
  EXPECT_EQ(broadcaster->currentPage, 2);
  broadcaster->onPresentationPageChanged("int/other");  // no page matches: unchanged
  EXPECT_EQ(broadcaster->currentPage, 2);
  const auto progress = posted("broadcaster-player-progress");
  // The unknown page is reported too: the event carries the address as it came, with the index
  // left at 2.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(str(progress[1], "page_url"), "int/other");
  EXPECT_EQ(progress[1].getOr("progress").intReading(), 2);
  broadcaster->onBroadcastError("PP_SHOW");
  EXPECT_EQ(str(posted("broadcaster-player-error")[0], "error"), "PP_SHOW");
  broadcaster->onBroadcastStateChanged(BroadcasterState::Idle);
  EXPECT_FALSE(meeting->currentMeetingData().broadcasterControlShown);

  // A recording: its id from the second URL when the first is empty.
  broadcaster->onRecordingResourcesChanged("", "http://r/a.gn?pswd=x&id=9");
  // Resource 9 takes the place of 42 as the current one, although it is in none of the fake's
  // tables.
  EXPECT_EQ(broadcaster->current.id, "9");
  EXPECT_EQ(broadcaster->recordingAltUrl, "http://r/a.gn?pswd=x&id=9");
  broadcaster->onRecordingProgress(360, 12);
  EXPECT_EQ(posted("broadcaster-player-progress").back().getOr("duration").intReading(), 360);
  // A resource with neither length nor pages shows no controls.
  broadcaster->onBroadcastStateChanged(BroadcasterState::Playing);
  EXPECT_FALSE(meeting->currentMeetingData().broadcasterControlShown);

  // The meeting's end forgets everything.
  meeting->broadcasterController()->reset();
  // reset was called on the meeting's controller and is checked through the pointer taken in
  // SetUp; both are the same object.
  EXPECT_TRUE(broadcaster->current.id.empty());
  EXPECT_TRUE(broadcaster->resources.empty());
  EXPECT_FALSE(broadcaster->hasFiles);
}

}  // namespace broadcaster_controller_test
