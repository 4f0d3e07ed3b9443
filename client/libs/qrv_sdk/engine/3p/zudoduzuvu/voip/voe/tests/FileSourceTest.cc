#include "voe/FileSource.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "Tone.h"
#include "WavFile.h"
#include "voe/WavHeader.h"

namespace {

using Info = webrtc::AudioMixer::Source::AudioFrameInfo;

class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qrv-filesource-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = m_dir + "/" + name;
    qrv_test::writeFile(path, bytes);
    return path;
  }

  std::shared_ptr<gn::VoE::FileSource> make(const std::string& path, bool loop) {
    return std::make_shared<gn::VoE::FileSource>(
        5, path, loop, [this](int32_t owner, std::shared_ptr<gn::VoE::FileSource> source) {
          EXPECT_EQ(owner, 5);
          EXPECT_NE(source, nullptr);
          ++m_ended;
        });
  }

  std::string m_dir;
  int m_ended = 0;
};

TEST_F(FileSourceTest, OwnRatePlaysBlocksUnchangedThenEndsOnce) {
  // 25 ms of a stereo 16 kHz tone: two whole blocks and a half one.
  const auto pcm = qrv_test::tone(1000, 16000, 400, 2, 0.5);
  auto source = make(write("t.wav", qrv_test::wavBytes(16000, 2, pcm)), false);
  EXPECT_EQ(source->PreferredSampleRate(), 16000);
  webrtc::AudioFrame frame;
  for (size_t block = 0; block < 3; ++block) {
    ASSERT_EQ(source->GetAudioFrameWithInfo(16000, &frame), Info::kNormal) << block;
    ASSERT_EQ(frame.samples_per_channel_, 160u);
    ASSERT_EQ(frame.num_channels_, 2u);
    for (size_t i = 0; i < 320; ++i) {
      const size_t at = block * 320 + i;
      ASSERT_EQ(frame.data()[i], at < pcm.size() ? pcm[at] : 0) << block << ":" << i;
    }
    EXPECT_FALSE(source->isFinished());
  }
  EXPECT_EQ(source->GetAudioFrameWithInfo(16000, &frame), Info::kMuted);
  EXPECT_TRUE(source->isFinished());
  EXPECT_EQ(source->GetAudioFrameWithInfo(16000, &frame), Info::kMuted);
  EXPECT_EQ(m_ended, 1);
  EXPECT_EQ(source->level(), 0);
}

TEST_F(FileSourceTest, OtherRateGivesMonoBlocksOfThatRate) {
  const auto pcm = qrv_test::tone(1000, 44100, 44100 / 2, 2, 0.5);
  auto source = make(write("t.wav", qrv_test::wavBytes(44100, 2, pcm)), false);
  webrtc::AudioFrame frame;
  std::vector<int16_t> out;
  for (int i = 0; i < 40; ++i) {
    if (source->GetAudioFrameWithInfo(48000, &frame) != Info::kNormal) continue;
    ASSERT_EQ(frame.samples_per_channel_, 480u);
    ASSERT_EQ(frame.num_channels_, 1u);
    ASSERT_EQ(frame.sample_rate_hz_, 48000);
    out.insert(out.end(), frame.data(), frame.data() + 480);
  }
  ASSERT_GE(out.size(), 30u * 480);
  EXPECT_TRUE(qrv_test::toneAt(out, 1, 1000, 48000, {500, 1500, 3000}));
  EXPECT_GT(source->level(), 10000);
}

TEST_F(FileSourceTest, LoopStartsOverAndNeverFinishes) {
  const auto pcm = qrv_test::tone(500, 8000, 160, 1, 0.5);
  auto source = make(write("t.wav", qrv_test::wavBytes(8000, 1, pcm)), true);
  webrtc::AudioFrame frame;
  std::vector<Info> seen;
  for (int i = 0; i < 6; ++i) {
    seen.push_back(source->GetAudioFrameWithInfo(8000, &frame));
    if (i % 3 == 0) {
      EXPECT_EQ(frame.data()[5], pcm[5]) << i;  // from the file's start
    }
    EXPECT_FALSE(source->isFinished());
  }
  const std::vector<Info> expected = {Info::kNormal, Info::kNormal, Info::kMuted,
                                      Info::kNormal, Info::kNormal, Info::kMuted};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(m_ended, 0);
}

TEST_F(FileSourceTest, UnplayableFileIsMutedFinishedAndReportedOnce) {
  const std::vector<int16_t> pcm(800, 100);
  std::string eightBit = qrv_test::wavBytes(8000, 1, pcm, 8);
  struct Case {
    const char* label;
    std::string bytes;  // empty: no file at all
  } cases[] = {
      {"missing", ""},
      {"8-bit PCM", eightBit},
      {"float", qrv_test::wavBytes(8000, 1, pcm, 32, 3)},
      {"not RIFF", "RIFX" + qrv_test::wavBytes(8000, 1, pcm).substr(4)},
      {"header cut in the format chunk", qrv_test::wavBytes(8000, 1, pcm).substr(0, 30)},
      {"no data chunk", qrv_test::wavBytes(8000, 1, pcm).substr(0, 36)},
      {"3 channels", qrv_test::wavBytes(8000, 3, std::vector<int16_t>(3 * 160, 1))},
      {"odd sample count for stereo", qrv_test::wavBytes(8000, 2, std::vector<int16_t>(321, 1))},
      {"rate 4000", qrv_test::wavBytes(4000, 1, pcm)},
      {"RIFF size 0", [&] { auto b = qrv_test::wavBytes(8000, 1, pcm); b.replace(4, 4, std::string(4, '\0')); return b; }()},
      {"data length beyond the RIFF size",
       [&] { auto b = qrv_test::wavBytes(8000, 1, pcm); b.replace(40, 4, std::string("\xFE\xFF\xFF\xFF", 4)); return b; }()},
      {"odd-length chunk before the data",
       [&] { auto b = qrv_test::wavBytes(8000, 1, pcm); b.insert(36, std::string("LIST\x03\x00\x00\x00" "abc\x00", 12)); b[4] = char(uint8_t(b[4]) + 12); return b; }()},
  };
  for (bool loop : {false, true}) {
    for (const auto& c : cases) {
      m_ended = 0;
      const std::string path = c.bytes.empty() ? m_dir + "/none.wav" : write("bad.wav", c.bytes);
      auto source = make(path, loop);
      webrtc::AudioFrame frame;
      EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kMuted) << c.label;
      EXPECT_EQ(frame.samples_per_channel_, 480u) << c.label;
      EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kMuted) << c.label;
      EXPECT_TRUE(source->isFinished()) << c.label << " loop " << loop;
      EXPECT_EQ(m_ended, 1) << c.label << " loop " << loop;
    }
  }
}

TEST_F(FileSourceTest, ChunksBeforeDataAreSkipped) {
  const std::vector<int16_t> pcm(160, 7);
  std::string bytes = qrv_test::wavBytes(8000, 1, pcm);
  // A LIST chunk between format and data.
  bytes.insert(36, std::string("LIST\x04\x00\x00\x00" "abcd", 12));
  bytes[4] = char(uint8_t(bytes[4]) + 12);  // the RIFF size covers it
  gn::VoE::WavInfo info;
  std::string error;
  ASSERT_TRUE(gn::VoE::parseWavHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info, error))
      << error;
  EXPECT_EQ(info.sampleRate, 8000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.dataBytes, 320u);
  auto source = make(write("list.wav", bytes), false);
  webrtc::AudioFrame frame;
  ASSERT_EQ(source->GetAudioFrameWithInfo(8000, &frame), Info::kNormal);
  EXPECT_EQ(frame.data()[0], 7);
}

}  // namespace
