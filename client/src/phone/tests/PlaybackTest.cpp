// Playing voicemails and recordings: what a toggle does in each playback
// status, the downloads from the local service's media route (whole, late,
// refused, cut off) and what they leave in the voicemail folder, and the
// transcripts. The player is a fake that reports as the real one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "PhoneServiceFixture.h"
#include "StoresTestSupport.h"
#include "UiQueue.h"
#include "audio/AudioPlayer.h"
#include "phone/PhoneServices.h"
#include "phone/resources/Resources.h"

namespace playback_test {

namespace fs = std::filesystem;
using phone_test::UiQueue;
using Statuses = std::vector<int>;

// A player of one file: reports 3, 4 and 5 at once, like the real one.
struct FakePlayer : Audio::AudioPlayerCommands {
  // Neither pointer is owned. The log is the fixture's command list, shared by the players, so it
  // keeps the order of commands across files.
  FakePlayer(Audio::AudioPlayerEvents* events, std::string path, std::vector<std::string>* log)
      : events(events), path(std::move(path)), log(log) {}
  void play() override {
    // The log entry and the flag come before the event, so a handler that runs inside
    // onStatusChanged already sees a playing player.
    log->push_back("play " + fs::path(path).filename().string());
    playing = true;
    events->onStatusChanged(Audio::Playing);
  }
  void pause() override {
    // Pausing and stopping report a status but write nothing to the log, so the expected command
    // lists hold plays and seeks only.
    playing = false;
    events->onStatusChanged(Audio::Paused);
  }
  void stop() override {
    playing = false;
    events->onStatusChanged(Audio::Complete);
  }
  bool isPlaying() override { return playing; }
  float getPosition() override { return at; }
  void setPosition(float seconds) override {
    // Four characters of the six-decimal text are kept: 12.5 gives "12.500000" and logs "12.5",
    // 0.02 logs "0.02".
    log->push_back("seek " + std::to_string(seconds).substr(0, 4));
    at = seconds;
  }
  void setDevice(const std::string& name) override { device = name; }
  // The file has played to its end.
  void finish() {
    playing = false;
    events->onStatusChanged(Audio::Complete);
  }

  Audio::AudioPlayerEvents* events;
  std::string path;
  std::vector<std::string>* log;
  bool playing = false;
  // Tests set this directly to pretend that time has passed; unlike setPosition, that logs no
  // seek.
  float at = 0;
  std::string device;
};

class Playback : public spc_test::PhoneServiceTest {
 protected:
  void SetUp() override {
    PhoneServiceTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folders.
    media = fs::path(::testing::TempDir()) / ("playback-media-" + std::to_string(::getpid()));
    folder = fs::path(::testing::TempDir()) / ("playback-local-" + std::to_string(::getpid()));
    fs::remove_all(media);
    fs::remove_all(folder);
    fs::create_directories(media);
    fs::create_directories(folder);
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d1.wav", "d2.wav", "d3.wav", "d4.wav", "t.txt"}) {
      // Each file is 20000 copies of the first letter of its name, so a size tells a whole
      // download from a cut one, and the transcript's text can be compared exactly.
      std::ofstream(media / name, std::ios::binary) << std::string(20000, name[0]);
    }
    startService({"--phone-media", media.string()});
    // The context is one object for the whole process, so a copy is taken before the changes below
    // and put back in TearDown.
    saved = Phone::ItemContext::instance();
    Phone::ItemContext::instance().voicemailFolder = folder;
    // The lambda reads resources when it is called, which is why it may be installed before
    // resources exists. The leading :: is needed because inside this class Playback names the
    // fixture itself.
    Phone::ItemContext::instance().currentPlayback = [this]() -> std::shared_ptr<::Playback::CurrentPlayback> {
      return resources->playback()->currentPlayback();
    };
    savedFactory = Player::AudioPlayerWin::setFactory(
        [this](Audio::AudioPlayerEvents* events, const std::string& path) -> std::unique_ptr<Audio::AudioPlayerCommands> {
          auto player = std::make_unique<FakePlayer>(events, path, &commands);
          // The map only borrows the player, which belongs to whoever receives the returned
          // pointer. Entries are not removed when a player dies, so look up only items whose
          // player is still held. A new player for the same file name replaces the entry.
          players[fs::path(path).filename().string()] = player.get();
          return player;
        });
    resources = std::make_shared<Phone::Resources>(processor);
    resources->playback()->statusChanged.connect(
        [this](const std::shared_ptr<Phone::ResourceItem>& item, Audio::PlaybackStatus status) {
          // Statuses pile up per item id in the order they were reported, so a test that checks a
          // whole sequence needs a fresh id or a cleared map.
          seen[item->resourceId].push_back(status);
        });
  }
  void TearDown() override {
    // Goes first, while the processor it was built on, the context and the player factory are
    // still in place.
    resources.reset();
    Player::AudioPlayerWin::setFactory(savedFactory);
    Phone::ItemContext::instance() = saved;
    fs::remove_all(media);
    fs::remove_all(folder);
    PhoneServiceTest::TearDown();
  }

  std::shared_ptr<Phone::VoicecMailItem> voicemail(const std::string& id, const std::string& file,
                                                   const std::string& transcript = {}) {
    SPP::VoiceMail vm;
    vm.id = id;
    // The service's address is joined without a separator, so it has to end in a slash.
    vm.url = service->webApiUrl() + "phone/media/" + file;
    vm.duration = 30;
    if (!transcript.empty()) vm.transcriptURL = service->webApiUrl() + "phone/media/" + transcript;
    return std::make_shared<Phone::VoicecMailItem>(vm);
  }
  // The item's file, present in the voicemail folder before any toggle.
  void presentFile(const std::shared_ptr<Phone::ResourceItem>& item) {
    // Five bytes, unlike the 20000 the service would send, so the two can be told apart.
    std::ofstream(item->localPath(), std::ios::binary) << "local";
  }
  void fault(const std::string& file, const std::string& kind) {
    // The second argument is a piece of JSON placed after the path, for instance "fault":
    // "status", "status": 404. A failed ASSERT here leaves only this helper, not the calling test.
    // The retries below succeed without clearing anything, so they count on a fault hitting a
    // single request.
    ASSERT_TRUE(service
                    ->admin("POST", "/_admin/faults",
                            R"({"path": "/phone/media/)" + file + R"(", )" + kind + "}")
                    .ok());
  }
  std::set<std::string> folderFiles() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
    return out;
  }
  FakePlayer* player(const std::shared_ptr<Phone::ResourceItem>& item) {
    auto it = players.find(fs::path(item->localPath()).filename().string());
    // Null means that no player was ever made for the item's file, as after a failed first
    // download.
    return it == players.end() ? nullptr : it->second;
  }
  bool toggle(const std::shared_ptr<Phone::ResourceItem>& item) { return resources->togglePlayback(item); }

  fs::path media, folder;
  Phone::ItemContext saved;
  Player::AudioPlayerWin::Factory savedFactory;
  std::vector<std::string> commands;
  std::map<std::string, FakePlayer*> players;
  std::map<std::string, Statuses> seen;
  UiQueue ui;
  std::shared_ptr<Phone::Resources> resources;
};

TEST_F(Playback, APresentFilePlaysPausesResumesEndsAndGivesWayToAnother) {
  qrv_test::ScopedCapture capture;
  auto a = voicemail("va", "a.wav"), b = voicemail("vb", "b.wav");
  presentFile(a);
  presentFile(b);

  EXPECT_TRUE(toggle(a));
  EXPECT_EQ(a->playbackStatus, Audio::Playing) << "at once, without a request";
  // This counts requests still under way, not those ever made: it is back at 0 after finished
  // downloads too.
  EXPECT_EQ(resources->playback()->requestCount(), 0u);
  player(a)->at = 12.5f;
  EXPECT_TRUE(toggle(a));
  EXPECT_EQ(a->playbackStatus, Audio::Paused);
  EXPECT_FLOAT_EQ(a->currentTime(), 12.5);
  EXPECT_TRUE(toggle(a));
  EXPECT_EQ(a->playbackStatus, Audio::Playing);
  // Resuming is a new play followed by a seek to the stored position. The first play starts at
  // zero and so has no seek.
  EXPECT_EQ(commands, (std::vector<std::string>{"play va_a.wav", "play va_a.wav", "seek 12.5"}));
  player(a)->finish();
  EXPECT_EQ(a->playbackStatus, Audio::Complete);

  // Played again after its end; then another item takes over: the first is
  // stopped before it is replaced.
  EXPECT_TRUE(toggle(a));
  EXPECT_TRUE(toggle(b));
  EXPECT_EQ(a->playbackStatus, Audio::Complete);
  EXPECT_EQ(b->playbackStatus, Audio::Playing);
  EXPECT_EQ(resources->playback()->currentPlayback()->item(), b);

  // A position below a hundredth of a second is not sought.
  commands.clear();
  resources->playback()->play(a, 0.005);
  // The item is already playing by now, so this call adds a seek but no second play.
  resources->playback()->play(a, 0.02);
  EXPECT_EQ(commands, (std::vector<std::string>{"play va_a.wav", "seek 0.02"}));

  // Call-history lines are not played.
  auto line = std::make_shared<Phone::CallHistoryItem>(phone_test::call(1, "15550111", 1700000000));
  EXPECT_FALSE(toggle(line));
  EXPECT_TRUE(capture->contains("[plpayback] Cannot play resource"));
  EXPECT_TRUE(capture->contains("[playback] Toggle playback for: va"));
}

// How downloads end: the statuses the item goes through, whether it plays,
// and which files the voicemail folder keeps.
// The speaker the user chose plays the message, as it rings and carries
// the calls.
TEST_F(Playback, APlayerPlaysOnTheChosenSpeaker) {
  auto& services = Phone::PhoneServices::instance();
  const auto saved = services.playoutDevice;
  services.playoutDevice = [] { return std::string("Ear_A"); };
  auto item = voicemail("va", "a.wav");
  presentFile(item);
  EXPECT_TRUE(toggle(item));
  // Restored before the ASSERT below, which would leave the test on failure and carry the changed
  // speaker into later tests.
  services.playoutDevice = saved;
  ASSERT_NE(player(item), nullptr);
  EXPECT_EQ(player(item)->device, "Ear_A");
}

TEST_F(Playback, DownloadsEndAsTheStatusTableSaysAndKeepOnlyWholeFiles) {
  struct Case {
    const char* name;
    std::string fault;  // of the media route, empty for none
    bool secondToggle;  // toggled again while downloading
    // Here 2 is downloading, 3 playing and 1 an error. A 4 follows once the file has arrived, and
    // a 5 comes from the toggle that stops a download.
    Statuses statuses;
    bool plays;
    bool keepsFile;
  };
  // Stopping does not cancel the transfer: the file still arrives and is kept, but is not played.
  // The 400 ms delay leaves time for the second toggle.
  const std::vector<Case> cases = {
      {"whole", "", false, {2, 4, 3}, true, true},
      {"stopped while downloading", R"("fault": "delay", "delay_ms": 400)", true, {2, 5, 4}, false, true},
      {"refused", R"("fault": "status", "status": 404)", false, {2, 1}, false, false},
      {"cut off", R"("fault": "drop_after", "bytes": 500)", false, {2, 1}, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A media address of its own: items of one address share a playback.
    const std::string file = "d" + std::to_string(++n) + ".wav";
    auto item = voicemail("v" + std::to_string(n), file);
    // The fault has to be in place before the toggle sends the request.
    if (!c.fault.empty()) fault(file, c.fault);
    EXPECT_TRUE(toggle(item));
    if (c.secondToggle) {
      EXPECT_TRUE(toggle(item));
    }
    // Waits for the number of statuses, not for a certain one, so a wrong sequence of the right
    // length fails in the comparison below instead of timing out.
    ASSERT_TRUE(ui.pumpUntil([&] { return seen[item->resourceId].size() >= c.statuses.size(); }));
    EXPECT_EQ(seen[item->resourceId], c.statuses);
    EXPECT_EQ(player(item) && player(item)->playing, c.plays);
    const std::string local = fs::path(item->localPath()).filename().string();
    EXPECT_EQ(folderFiles().count(local), c.keepsFile ? 1u : 0u);
    if (c.keepsFile) {
      EXPECT_EQ(fs::file_size(item->localPath()), 20000u);
    }
    if (c.keepsFile) continue;
    // A toggle of the failed item does nothing; playing it again downloads
    // anew, since nothing broken was kept.
    EXPECT_TRUE(toggle(item));
    EXPECT_EQ(item->playbackStatus, Audio::Error);
    EXPECT_EQ(resources->playback()->requestCount(), 0u);
    // Unlike a toggle, a direct play starts over from the error status.
    resources->playback()->play(item, 0);
    EXPECT_EQ(item->playbackStatus, Audio::Downloading);
    ASSERT_TRUE(ui.pumpUntil([&] { return item->playbackStatus == Audio::Playing; }));
    EXPECT_EQ(fs::file_size(item->localPath()), 20000u);
  }
  // Nothing half-written stays behind.
  for (const std::string& name : folderFiles()) EXPECT_EQ(name.find(".download"), std::string::npos) << name;
}

TEST_F(Playback, ADownloadThatAnotherItemOvertookEndsOnlyItsOwnItem) {
  struct Case {
    const char* name;
    std::string fault;
    int last;
  };
  for (const Case& c : std::vector<Case>{{"arrives", R"("fault": "delay", "delay_ms": 400)", Audio::Complete},
                                         {"fails", R"("fault": "status", "status": 404)", Audio::Error}}) {
    SCOPED_TRACE(c.name);
    seen.clear();
    auto slow = voicemail(std::string("slow-") + c.name, "b.wav"), other = voicemail(std::string("o-") + c.name, "c.wav");
    // With its file present, this item plays at once, while the slow one is still waiting for its
    // answer.
    presentFile(other);
    fault("b.wav", c.fault);
    EXPECT_TRUE(toggle(slow));
    EXPECT_TRUE(toggle(other));
    EXPECT_EQ(other->playbackStatus, Audio::Playing);
    ASSERT_TRUE(ui.pumpUntil([&] { return seen[slow->resourceId].size() >= 3; }));
    // Downloading, stopped when replaced, then the end of its own download.
    EXPECT_EQ(seen[slow->resourceId], (Statuses{2, 5, c.last}));
    EXPECT_EQ(other->playbackStatus, Audio::Playing) << "the new item plays on";
    // The current playback is the other item's by now; stopping it lets the next case start with
    // nothing playing.
    resources->playback()->currentPlayback()->stop();
    fs::remove(other->localPath());
  }
}

TEST_F(Playback, TranscriptsAreFetchedOnceAndAFailureIsKept) {
  // The media folder has no nothing.txt, so that request fails. The shared a.wav does not matter,
  // as no audio is played here.
  auto ready = voicemail("t1", "a.wav", "t.txt"), missing = voicemail("t2", "a.wav", "nothing.txt");
  auto none = voicemail("t3", "a.wav");
  std::vector<std::string> changes;
  auto store = resources->voiceMails();
  // The change is announced through the voicemail store although these items were never added to
  // it.
  store->itemChanged.connect([&](const Phone::ResourceStore::ItemPtr& i) {
    changes.push_back(i->resourceId + " " + std::to_string(std::as_const(*i).transcript()->status));
  });
  resources->downloadTranscript(ready);
  resources->downloadTranscript(ready);  // loading already: no second request
  resources->downloadTranscript(missing);
  resources->downloadTranscript(none);
  // Four changes are two starts and two results; the item without a transcript address adds none.
  ASSERT_TRUE(ui.pumpUntil([&] { return changes.size() == 4; }));
  // The starts come in call order, but the two answers may arrive either way round, so only the
  // last two entries are sorted.
  std::sort(changes.begin() + 2, changes.end());
  EXPECT_EQ(changes, (std::vector<std::string>{"t1 2", "t2 2", "t1 3", "t2 4"}));
  EXPECT_EQ(std::as_const(*ready).transcript()->text, std::string(20000, 't'));
  resources->downloadTranscript(ready);
  resources->downloadTranscript(missing);
  EXPECT_EQ(resources->playback()->requestCount(), 0u) << "ready and failed transcripts are not fetched again";
}

}  // namespace playback_test
