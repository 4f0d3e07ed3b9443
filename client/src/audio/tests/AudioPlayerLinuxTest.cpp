// The audio player against a private PulseAudio daemon with two null sinks:
// what it plays is found by frequency on the chosen sink's monitor.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "qrv_test/PulseDaemon.h"
#include "qrv_test/Tone.h"
#include "qrv_test/WavFile.h"
#include "audio/AudioPlayerLinux.h"
#include "qrv_test/UiLoop.h"
#include "qrv_test/TiedChild.h"

// GStreamer's PulseAudio device provider leaves small blocks of the sound
// server's client library unfreed while it follows the sinks; they are
// libpulse's, not the player's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

namespace audio_player_linux_test {

constexpr int kRate = 16000;

struct Recorder : Audio::AudioPlayerEvents {
  void onStatusChanged(Audio::PlaybackStatus status) override { statuses.push_back(status); }
  std::vector<int> statuses;
};

// Records a sink's monitor while it lives (parec, raw 16-bit mono).
class MonitorRecording {
 public:
  MonitorRecording(const std::string& sink, const std::filesystem::path& file) : file_(file) {
    // The shell empties a file left by an earlier recording only once it
    // runs: gone first, its size is not taken for this recording's.
    std::error_code gone;
    std::filesystem::remove(file, gone);
    const std::string command = "exec parec --raw --format=s16le --rate=16000 --channels=1 --latency-msec=20 -d " +
                                sink + ".monitor > " + file.string() + " 2>/dev/null";
    // The recorder ends with the test, however the test ends.
    pid_ = qrv_test::spawnTied("/bin/sh", {"sh", "-c", command}, qrv_test::currentEnvironment(), [] { return true; });
  }
  std::vector<int16_t> stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    std::vector<int16_t> pcm;
    FILE* f = std::fopen(file_.c_str(), "rb");
    if (!f) return pcm;
    int16_t sample;
    while (std::fread(&sample, sizeof sample, 1, f) == 1) pcm.push_back(sample);
    std::fclose(f);
    return pcm;
  }
  ~MonitorRecording() { stop(); }

 private:
  std::filesystem::path file_;
  pid_t pid_ = -1;
};

class AudioPlayerLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.error().empty()) << pulse.error();
    std::filesystem::create_directories(folder);
    qrv_test::writeFile((folder / "tone.wav").string(),
                        qrv_test::wavBytes(kRate, 1, qrv_test::tone(1000, kRate, kRate / 2, 1, 0.5)));
    Player::AudioPlayerLinux::setDefaultDevice([] { return std::string("Speaker-A"); });
  }
  void TearDown() override {
    Player::AudioPlayerLinux::setDefaultDevice(nullptr);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }

  // Runs the default GLib context until the player reports the status, for
  // at most ten seconds.
  bool waitFor(const Recorder& events, int status) {
    const auto seen = [&] {
      return std::find(events.statuses.begin(), events.statuses.end(), status) != events.statuses.end();
    };
    return qrv_test::runLoopUntil(nullptr, seen, std::chrono::seconds(10), [] {}, std::chrono::milliseconds(5));
  }
  // Waits, without running the GLib context, until the log has a message
  // that holds the text, from its message `from` on.
  bool waitForLog(const std::string& text, size_t from = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      const auto messages = log.sink->messages();
      for (size_t i = from; i < messages.size(); ++i)
        if (messages[i].find(text) != std::string::npos) return true;
      g_usleep(5000);
    }
    return false;
  }
  // Runs what the GLib context has ready.
  static void runPending() {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }
  // Waits until the recording holds that many more milliseconds.
  static bool recordedFor(const std::filesystem::path& raw, int ms) {
    std::error_code error;
    const auto bytes = [&] { return std::filesystem::file_size(raw, error); };
    const auto goal = (error ? 0 : bytes()) + std::uintmax_t(ms) * kRate / 1000 * 2;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (const auto now = bytes(); !error && now >= goal) return true;
      g_usleep(5000);
    }
    return false;
  }
  // Plays the tone on the device and answers which sinks heard it.
  std::string sinksHearing(const std::string& device, bool inBackground = false) {
    MonitorRecording a("qrv_a", folder / "a.raw");
    MonitorRecording b("qrv_b", folder / "b.raw");
    g_usleep(300000);  // the recordings run before the tone starts
    Recorder events;
    Player::AudioPlayerLinux player(&events, (folder / "tone.wav").string());
    player.setDevice(device);
    player.setLoadInBackground(inBackground);
    player.play();
    EXPECT_TRUE(waitFor(events, Audio::Complete));
    EXPECT_EQ(events.statuses, (std::vector<int>{Audio::Playing, Audio::Complete}));
    g_usleep(200000);
    std::string heard;
    if (qrv_test::toneAt(a.stop(), 1, 1000, kRate, {500, 1500, 2500})) heard += "a";
    if (qrv_test::toneAt(b.stop(), 1, 1000, kRate, {500, 1500, 2500})) heard += "b";
    return heard;
  }

  qrv_test::PulseDaemon pulse{{{"qrv_a", "Speaker-A"}, {"qrv_b", "Speaker-B"}}, 0};
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("qrv-player-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  qrv_test::ScopedCapture log;
};

TEST_F(AudioPlayerLinuxTest, ADescriptionPicksItsSinkAndAnUnknownOneTheDefault) {
  EXPECT_EQ(sinksHearing("Speaker-B"), "b");
  EXPECT_EQ(sinksHearing("No such speaker"), "a");
  EXPECT_TRUE(log.sink->contains("[player] Requested device not found. Using default."));
  // Loaded in the background, the device is found alike.
  EXPECT_EQ(sinksHearing("Speaker-B", true), "b");
}

TEST_F(AudioPlayerLinuxTest, AnUnplayableFileReportsAnErrorOnceLoaded) {
  qrv_test::writeFile((folder / "bad.wav").string(), "RIFF, but not a sound");
  for (const bool inBackground : {false, true}) {
    SCOPED_TRACE(inBackground ? "loaded in the background" : "loaded at once");
    const size_t logged = log.sink->messages().size();
    Recorder events;
    Player::AudioPlayerLinux player(&events, (folder / "bad.wav").string());
    player.setLoadInBackground(inBackground);
    player.play();
    if (inBackground) {
      EXPECT_TRUE(events.statuses.empty());
      EXPECT_TRUE(waitFor(events, Audio::Error));
    }
    player.play();
    EXPECT_EQ(events.statuses, (std::vector<int>{Audio::Error, Audio::Error}));
    const auto messages = log.sink->messages();
    int loads = 0;
    for (size_t i = logged; i < messages.size(); ++i) loads += messages[i].find("AudioPlayer Load") != std::string::npos;
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_LT(player.getPosition(), 0);
  }
}

// A ring tone whose first 200 ms are 500 Hz and the rest 1 kHz.
struct TwoPartTone {
  explicit TwoPartTone(const std::filesystem::path& file) : path(file.string()) {
    std::vector<int16_t> pcm = qrv_test::tone(500, kRate, kRate / 5, 1, 0.5);
    const std::vector<int16_t> rest = qrv_test::tone(1000, kRate, kRate * 3 / 10, 1, 0.5);
    pcm.insert(pcm.end(), rest.begin(), rest.end());
    qrv_test::writeFile(path, qrv_test::wavBytes(kRate, 1, pcm));
  }
  // Whether the recording holds the whole first part before the second:
  // at least 150 ms of 10 ms blocks of 500 Hz, the first of them before the
  // first block of 1 kHz.
  static bool heardFromItsStart(const std::vector<int16_t>& pcm) {
    const size_t block = kRate / 100;
    int first = 0;
    long firstLow = -1, firstHigh = -1;
    for (size_t at = 0; at + block <= pcm.size(); at += block) {
      const std::vector<int16_t> part(pcm.begin() + long(at), pcm.begin() + long(at + block));
      const double low = qrv_test::powerAt(part, 1, 0, 500, kRate), high = qrv_test::powerAt(part, 1, 0, 1000, kRate);
      if (qrv_test::rms(part, 1) < 1000) continue;
      if (low > high * 10) {
        ++first;
        if (firstLow < 0) firstLow = long(at);
      } else if (high > low * 10 && firstHigh < 0) {
        firstHigh = long(at);
      }
    }
    return first >= 15 && firstLow >= 0 && (firstHigh < 0 || firstLow < firstHigh);
  }
  std::string path;
};

TEST_F(AudioPlayerLinuxTest, ARingToneLoadedInTheBackgroundPlaysFromItsStart) {
  const TwoPartTone ring(folder / "ring.wav");
  MonitorRecording a("qrv_a", folder / "a.raw");
  ASSERT_TRUE(recordedFor(folder / "a.raw", 100));
  Recorder events;
  Player::AudioPlayerLinux player(&events, ring.path);
  player.setLoadInBackground(true);
  player.play();
  // The play returned before the load, which goes on while this thread
  // does not run its context.
  EXPECT_TRUE(events.statuses.empty());
  EXPECT_FALSE(player.isPlaying());
  ASSERT_TRUE(waitForLog("AudioPlayer loaded"));
  EXPECT_TRUE(events.statuses.empty());
  ASSERT_TRUE(waitFor(events, Audio::Complete));
  EXPECT_EQ(events.statuses, (std::vector<int>{Audio::Playing, Audio::Complete}));
  ASSERT_TRUE(recordedFor(folder / "a.raw", 200));
  EXPECT_TRUE(TwoPartTone::heardFromItsStart(a.stop()));
}

// The call is answered (the ring tone stopped, paused or gone) before its
// load finished: the tone must not start when the load ends; a player that
// stays plays from the start at its next play.
TEST_F(AudioPlayerLinuxTest, ARingToneStoppedWhileItLoadsStaysSilent) {
  const TwoPartTone ring(folder / "ring.wav");
  const struct {
    const char* how;
    std::vector<int> reported;
  } cases[] = {{"stop", {Audio::Complete}}, {"pause", {Audio::Paused}}, {"destroy", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const size_t logged = log.sink->messages().size();
    MonitorRecording a("qrv_a", folder / "a.raw");
    ASSERT_TRUE(recordedFor(folder / "a.raw", 100));
    Recorder events;
    auto player = std::make_unique<Player::AudioPlayerLinux>(&events, ring.path);
    player->setLoadInBackground(true);
    player->play();
    if (std::string(c.how) == "stop") player->stop();
    if (std::string(c.how) == "pause") player->pause();
    if (std::string(c.how) == "destroy") player.reset();
    EXPECT_EQ(events.statuses, c.reported);
    // The load ends and is handed over (or released) on this thread.
    ASSERT_TRUE(waitForLog("AudioPlayer loaded", logged));
    runPending();
    ASSERT_TRUE(recordedFor(folder / "a.raw", 300));
    runPending();
    EXPECT_EQ(events.statuses, c.reported);
    const std::vector<int16_t> silent = a.stop();
    EXPECT_LT(qrv_test::rms(silent, 1), 100);
    if (player) {
      EXPECT_FALSE(player->isPlaying());
      MonitorRecording again("qrv_a", folder / "again.raw");
      ASSERT_TRUE(recordedFor(folder / "again.raw", 100));
      events.statuses.clear();
      player->play();
      ASSERT_TRUE(waitFor(events, Audio::Complete));
      EXPECT_EQ(events.statuses, (std::vector<int>{Audio::Playing, Audio::Complete}));
      ASSERT_TRUE(recordedFor(folder / "again.raw", 200));
      EXPECT_TRUE(TwoPartTone::heardFromItsStart(again.stop()));
    }
    // Each case's own load (the log holds the earlier ones').
    const auto messages = log.sink->messages();
    int loaded = 0;
    for (size_t i = logged; i < messages.size(); ++i) loaded += messages[i].find("AudioPlayer loaded") != std::string::npos;
    EXPECT_EQ(loaded, 1);
  }
}

// The call is answered while its ring tone plays: the tone stops (its
// stream closed away from the UI thread) long before the file's end.
TEST_F(AudioPlayerLinuxTest, ARingToneGoneWhileItPlaysFallsSilent) {
  const std::string path = (folder / "long.wav").string();
  qrv_test::writeFile(path, qrv_test::wavBytes(kRate, 1, qrv_test::tone(1000, kRate, kRate * 5, 1, 0.5)));
  const std::filesystem::path raw = folder / "a.raw";
  // The last 100 ms the recording holds.
  const auto tail = [&] {
    std::vector<int16_t> pcm(kRate / 10);
    FILE* f = std::fopen(raw.c_str(), "rb");
    if (!f) return std::vector<int16_t>();
    std::fseek(f, -long(pcm.size() * sizeof(int16_t)), SEEK_END);
    pcm.resize(std::fread(pcm.data(), sizeof(int16_t), pcm.size(), f));
    std::fclose(f);
    return pcm;
  };
  MonitorRecording a("qrv_a", raw);
  ASSERT_TRUE(recordedFor(raw, 100));
  Recorder events;
  auto player = std::make_unique<Player::AudioPlayerLinux>(&events, path);
  player->setLoadInBackground(true);
  player->play();
  ASSERT_TRUE(waitFor(events, Audio::Playing));
  const auto playing = std::chrono::steady_clock::now();
  while (!qrv_test::toneAt(tail(), 1, 1000, kRate, {500, 1500, 2500}) &&
         std::chrono::steady_clock::now() - playing < std::chrono::seconds(3))
    g_usleep(5000);
  ASSERT_TRUE(qrv_test::toneAt(tail(), 1, 1000, kRate, {500, 1500, 2500}));
  player.reset();
  const auto gone = std::chrono::steady_clock::now();
  while (qrv_test::rms(tail(), 1) >= 100 && std::chrono::steady_clock::now() - gone < std::chrono::seconds(3))
    g_usleep(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - gone, std::chrono::seconds(2));
  EXPECT_LT(qrv_test::rms(tail(), 1), 100);
}

TEST_F(AudioPlayerLinuxTest, PauseStopAndTheEndRewind) {
  Recorder events;
  Player::AudioPlayerLinux player(&events, (folder / "tone.wav").string());
  player.play();
  EXPECT_TRUE(player.isPlaying());
  player.play();  // already playing: nothing reported
  player.pause();
  player.stop();
  EXPECT_EQ(events.statuses, (std::vector<int>{Audio::Playing, Audio::Paused, Audio::Complete}));
  events.statuses.clear();
  player.play();
  ASSERT_TRUE(waitFor(events, Audio::Complete));
  EXPECT_FALSE(player.isPlaying());
  EXPECT_LT(player.getPosition(), 0.1f);  // the end rewinds
}

}  // namespace audio_player_linux_test
