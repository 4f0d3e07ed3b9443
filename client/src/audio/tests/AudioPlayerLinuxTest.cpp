// The audio player against a private PulseAudio daemon with two null sinks:
// what it plays is found by frequency on the chosen sink's monitor.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "PulseDaemon.h"
#include "Tone.h"
#include "WavFile.h"
#include "audio/AudioPlayerLinux.h"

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
    const std::string command = "exec parec --raw --format=s16le --rate=16000 --channels=1 --latency-msec=20 -d " +
                                sink + ".monitor > " + file.string() + " 2>/dev/null";
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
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
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      for (int s : events.statuses)
        if (s == status) return true;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(5000);
    }
    return false;
  }
  // Plays the tone on the device and answers which sinks heard it.
  std::string sinksHearing(const std::string& device) {
    MonitorRecording a("qrv_a", folder / "a.raw");
    MonitorRecording b("qrv_b", folder / "b.raw");
    g_usleep(300000);  // the recordings run before the tone starts
    Recorder events;
    Player::AudioPlayerLinux player(&events, (folder / "tone.wav").string());
    player.setDevice(device);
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
}

TEST_F(AudioPlayerLinuxTest, AnUnplayableFileReportsAnErrorOnceLoaded) {
  qrv_test::writeFile((folder / "bad.wav").string(), "RIFF, but not a sound");
  Recorder events;
  Player::AudioPlayerLinux player(&events, (folder / "bad.wav").string());
  player.play();
  player.play();
  EXPECT_EQ(events.statuses, (std::vector<int>{Audio::Error, Audio::Error}));
  int loads = 0;
  for (const auto& m : log.sink->messages()) loads += m.find("AudioPlayer Load") != std::string::npos;
  EXPECT_EQ(loads, 1);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_LT(player.getPosition(), 0);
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
