// The engine's player over the WAV-file and null sound layers: refused
// starts, a file played to its end into the WAV device's output, a loop
// played until stop, the microphone's level, and a deactivated engine.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "qrv_test/Tone.h"
#include "qrv_test/WavFile.h"
#include "adm/AudioLayer.h"
#include "common_audio/wav_file.h"
#include "vie/VoIPException.h"
#include "voe/EnginePlayer.h"
#include "voe/VoiceEngine.h"

namespace {

namespace fs = std::filesystem;
using gn::VoE::AudioLayerSetting;
using gn::VoE::EnginePlayer;
using gn::VoE::VoiceEngine;
using qrv_test::waitFor;

std::string address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qrv-player-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    mic = dir + "/mic.wav";
    speaker = dir + "/speaker.wav";
    micTone = qrv_test::tone(1000, 48000, 48000, 1, 0.9);
    qrv_test::writeFile(mic, qrv_test::wavBytes(48000, 1, micTone));
    useLayer(AudioLayerSetting::kWavFile);
  }
  void TearDown() override {
    if (engine) engine->stop();
    engine.reset();
    VoiceEngine::setProcessActivated(true);
    gn::VoE::setAudioLayer({});
    fs::remove_all(dir);
  }

  void useLayer(AudioLayerSetting::Kind kind, const std::string& input = "") {
    AudioLayerSetting layer;
    layer.kind = kind;
    layer.wavInput = input.empty() ? mic : input;
    layer.wavOutput = speaker;
    gn::VoE::setAudioLayer(layer);
  }

  void startEngine() {
    engine = VoiceEngine::make();
    engine->start();
    ASSERT_TRUE(engine->isStarted());
  }

  std::shared_ptr<EnginePlayer> newPlayer(std::chrono::milliseconds poll = std::chrono::milliseconds(100)) {
    EnginePlayer::Options options;
    options.pollPeriod = poll;
    return EnginePlayer::make(engine, options);
  }

  // A mono 48 kHz tone file of `ms` milliseconds.
  std::string toneFile(const std::string& name, int ms, std::vector<int16_t>* samples = nullptr) {
    auto pcm = qrv_test::tone(440, 48000, size_t(48 * ms), 1, 0.25);
    if (samples) *samples = pcm;
    std::string path = dir + "/" + name;
    qrv_test::writeFile(path, qrv_test::wavBytes(48000, 1, pcm));
    return path;
  }

  std::string dir, mic, speaker;
  std::vector<int16_t> micTone;
  std::shared_ptr<VoiceEngine> engine;
};

TEST_F(PlayerTest, RefusedStartsThrowTheirWarningAndPlayNothing) {
  struct Case {
    const char* label;
    AudioLayerSetting::Kind layer;
    bool missingMic;  // the WAV layer cannot make its module
    int32_t device;
    bool record;
    const char* file;  // under dir; "float.wav" is a float file, "none.wav" is missing
    std::string text;  // %p stands for the player's address
  };
  const Case cases[] = {
      {"index -1", AudioLayerSetting::kWavFile, false, -1, false, "tone.wav",
       "Player(%p) can't start playing: device(-1) is out of range"},
      {"index past the list", AudioLayerSetting::kWavFile, false, 1, false, "tone.wav",
       "Player(%p) can't start playing: device(1) is out of range"},
      {"no devices", AudioLayerSetting::kNull, false, 0, false, "tone.wav",
       "Player(%p) can't start playing: device(0) is out of range"},
      {"no module", AudioLayerSetting::kWavFile, true, 0, false, "tone.wav",
       "Player(%p) failed to start playing file: call isn't created"},
      {"missing file", AudioLayerSetting::kWavFile, false, 0, false, "none.wav", "File(%f) doesn't exist"},
      {"refused file", AudioLayerSetting::kWavFile, false, 0, false, "float.wav",
       "Sound file %f is not played: "},
      {"record index -1", AudioLayerSetting::kWavFile, false, -1, true, "",
       "Player(%p) can't start recording: device(-1) is out of range"},
      {"record without module", AudioLayerSetting::kWavFile, true, 0, true, "",
       "Player(%p) failed to start recording: call isn't created"},
  };
  toneFile("tone.wav", 200);
  qrv_test::writeFile(dir + "/float.wav", qrv_test::wavBytes(48000, 1, {0, 0, 0, 0}, 32, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    useLayer(c.layer, c.missingMic ? dir + "/nomic.wav" : "");
    startEngine();
    auto player = newPlayer();
    const std::string file = dir + "/" + c.file;
    std::string text = c.text;
    if (auto at = text.find("%p"); at != std::string::npos) text.replace(at, 2, address(player.get()));
    if (auto at = text.find("%f"); at != std::string::npos) text.replace(at, 2, file);
    qrv_test::ScopedCapture log;
    if (c.record) {
      player->setRecordingDevice(c.device);
      try {
        player->startRecording();
        ADD_FAILURE() << "no exception";
      } catch (const gn::VoIPException& e) {
        EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
      }
    } else {
      player->setPlayoutDevice(c.device);
      try {
        player->startPlaying(file, false, 1.0f);
        ADD_FAILURE() << "no exception";
      } catch (const gn::VoIPException& e) {
        EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
      }
      // The VoIP layer's name answers false with the same refusal.
      EXPECT_FALSE(player->playFile(file, false, 1.0f));
    }
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->getPlayoutLevel(), 0);
    EXPECT_EQ(player->getRecordingLevel(), 0);
    player.reset();
    engine->stop();
    engine.reset();
  }
}

TEST_F(PlayerTest, FileEndsWithItsLineAndTheDeviceOutputHoldsIt) {
  std::vector<int16_t> played;
  const std::string file = toneFile("prompt.wav", 300, &played);
  startEngine();
  qrv_test::ScopedCapture log;
  {
    auto player = newPlayer();
    const std::string self = address(player.get());
    player->setPlayoutDevice(0);
    player->startPlaying(file, false, 0.5f);
    EXPECT_TRUE(log->contains("Player(" + self + ") starts playing file(" + file +
                              "): device=0, loop=0, volume_scaling=0.5"));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(waitFor([&] { return player->getPlayoutLevel() > 0; }));
    ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }));
    EXPECT_TRUE(waitFor([&] { return log->contains("Player(" + self + ") has stopped playing"); }));
    EXPECT_EQ(player->getPlayoutLevel(), 0);
  }
  // The module has gone with the call, so its writer has completed the file.
  webrtc::WavReader reader(speaker);
  std::vector<int16_t> out(reader.num_samples());
  out.resize(reader.ReadSamples(out.size(), out.data()));
  auto first = std::find_if(out.begin(), out.end(), [](int16_t v) { return v != 0; });
  ASSERT_NE(first, out.end());
  // The mixer ramps a new source in over its first 10 ms block; the rest is
  // the file sample for sample.
  const long ramp = 480;
  auto at = std::search(out.begin(), out.end(), played.begin() + ramp, played.end());
  EXPECT_NE(at, out.end()) << "the file is not in the device's output";
}

TEST_F(PlayerTest, LoopPlaysUntilStopAndTheArmedPollFiresOnceMore) {
  const std::string file = toneFile("loop.wav", 50);
  startEngine();
  qrv_test::ScopedCapture log;
  auto player = newPlayer();
  const std::string stopped = "Player(" + address(player.get()) + ") has stopped playing";
  player->setPlayoutDevice(0);
  player->startPlaying(file, true, 1.0f);
  // Ten rounds of the file reach the device, and it still plays.
  const auto round = fs::file_size(file);
  ASSERT_TRUE(waitFor([&] { return fs::exists(speaker) && fs::file_size(speaker) > 10 * round; }));
  EXPECT_TRUE(player->isPlaying());
  EXPECT_FALSE(log->contains(stopped));
  player->stop();
  EXPECT_FALSE(player->isPlaying());
  // stop leaves the poll armed: it fires once and finds no call.
  EXPECT_TRUE(waitFor([&] { return log->contains(stopped); }));
}

TEST_F(PlayerTest, RecordingMeasuresTheMicrophoneAndASecondStartReplacesTheFile) {
  startEngine();
  qrv_test::ScopedCapture log;
  auto player = newPlayer();
  player->setRecordingDevice(0);
  player->startRecording();
  EXPECT_TRUE(log->contains("Player(" + address(player.get()) + ") starts recording using device(0)"));
  // The microphone file is a sine at 0.9 of full scale (the gain control may
  // still raise it).
  EXPECT_TRUE(waitFor([&] { return player->getRecordingLevel() >= 7; }));

  // Playing on the same call; the second start takes over from the first.
  player->setPlayoutDevice(0);
  player->startPlaying(toneFile("long.wav", 5000), false, 1.0f);
  player->startPlaying(toneFile("short.wav", 100), false, 1.0f);
  EXPECT_TRUE(waitFor([&] { return !player->isPlaying(); }, std::chrono::seconds(3)));
  player->stop();
  EXPECT_EQ(player->getRecordingLevel(), 0);
}

TEST_F(PlayerTest, DeactivatedEngineAnswersAtOnce) {
  startEngine();
  VoiceEngine::setProcessActivated(false);
  auto player = newPlayer();
  player->setPlayoutDevice(0);
  player->setRecordingDevice(0);
  EXPECT_NO_THROW(player->startPlaying(toneFile("tone.wav", 100), false, 1.0f));
  EXPECT_NO_THROW(player->startRecording());
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(player->getPlayoutLevel(), 0);
  EXPECT_EQ(player->getRecordingLevel(), 0);
  EXPECT_NO_THROW(player->stop());
}

TEST_F(PlayerTest, InstalledEnginePlaysAndTheBaseRefusesWithoutOne) {
  EnginePlayer::install();
  auto base = gn::VoE::Player::make();
  EXPECT_EQ(std::dynamic_pointer_cast<EnginePlayer>(base), nullptr);
  EXPECT_FALSE(base->playFile(toneFile("tone.wav", 100), false, 1.0f));
  EXPECT_THROW(base->startRecording(), gn::VoIPException);
  VoiceEngine::install();
  gn::VoE::Engine::create();
  EXPECT_NE(std::dynamic_pointer_cast<EnginePlayer>(gn::VoE::Player::make()), nullptr);
  gn::VoE::Engine::destroy();
  gn::VoE::Player::setFactory(nullptr);
}

}  // namespace
