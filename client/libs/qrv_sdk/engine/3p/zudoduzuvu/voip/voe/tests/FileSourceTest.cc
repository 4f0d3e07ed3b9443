/*
 * Plays small WAV files, written to a temporary directory, through a file source by asking for 10
 * ms blocks as an audio mixer would. Each test builds the file's bytes, opens a source on them and
 * compares the returned frames, the finished state and the number of end reports with what the
 * bytes should give. Damaged files are made by patching a good 44-byte header at fixed offsets, so
 * those cases depend on the layout that wavBytes writes. Where a log line is expected, the capture
 * is opened before the source, because the line is written while the source is constructed.
 */
#include "voe/FileSource.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "qrv_test/Tone.h"
#include "qrv_test/WavFile.h"
#include "voe/WavHeader.h"

namespace {

using Info = webrtc::AudioMixer::Source::AudioFrameInfo;

// Gives each test its own directory and a count of end reports. The count starts at 0 per test,
// not per file, so tests that go through several files reset it themselves.
class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, not a string literal, because mkdtemp replaces the X characters in place.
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

  // The owner id 5 has no meaning beyond being handed back, which the callback checks. The
  // callback captures the fixture, so a source must not outlive the test.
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
  // The 800 samples fill blocks of 320, 320 and 160. The third block still counts as normal and is
  // filled up with zeros: samples 640 to 799 come from the file, 800 to 959 are 0.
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
  // The end shows only on the call after the last block with sound, so the source is still
  // unfinished once the half block has been delivered.
  EXPECT_EQ(source->GetAudioFrameWithInfo(16000, &frame), Info::kMuted);
  EXPECT_TRUE(source->isFinished());
  EXPECT_EQ(source->GetAudioFrameWithInfo(16000, &frame), Info::kMuted);
  // Two calls past the end, one report.
  EXPECT_EQ(m_ended, 1);
  EXPECT_EQ(source->level(), 0);
}

TEST_F(FileSourceTest, OtherRateGivesMonoBlocksOfThatRate) {
  // Half a second of sound, while the 40 blocks asked for below take 400 ms, so the file does not
  // run out.
  const auto pcm = qrv_test::tone(1000, 44100, 44100 / 2, 2, 0.5);
  auto source = make(write("t.wav", qrv_test::wavBytes(44100, 2, pcm)), false);
  webrtc::AudioFrame frame;
  std::vector<int16_t> out;
  for (int i = 0; i < 40; ++i) {
    // Blocks without sound are left out rather than failed, since resampling may need input before
    // it gives any. The size check below allows at most 10 of the 40 to be missing.
    if (source->GetAudioFrameWithInfo(48000, &frame) != Info::kNormal) continue;
    ASSERT_EQ(frame.samples_per_channel_, 480u);
    ASSERT_EQ(frame.num_channels_, 1u);
    ASSERT_EQ(frame.sample_rate_hz_, 48000);
    out.insert(out.end(), frame.data(), frame.data() + 480);
  }
  ASSERT_GE(out.size(), 30u * 480);
  // Guards the conversion ratio: samples at 44,100 Hz passed on as if at 48,000 Hz would turn the
  // 1,000 Hz tone into about 1,088 Hz.
  EXPECT_TRUE(qrv_test::toneAt(out, 1, 1000, 48000, {500, 1500, 3000}));
  EXPECT_GT(source->level(), 10000);
}

TEST_F(FileSourceTest, LoopStartsOverAndNeverFinishes) {
  // 20 ms at 8 kHz, exactly two blocks of 80 samples, so no block is partly filled.
  const auto pcm = qrv_test::tone(500, 8000, 160, 1, 0.5);
  auto source = make(write("t.wav", qrv_test::wavBytes(8000, 1, pcm)), true);
  webrtc::AudioFrame frame;
  std::vector<Info> seen;
  for (int i = 0; i < 6; ++i) {
    seen.push_back(source->GetAudioFrameWithInfo(8000, &frame));
    // A round is two blocks with sound and one muted, so calls 0 and 3 begin at the start of the
    // file.
    if (i % 3 == 0) {
      EXPECT_EQ(frame.data()[5], pcm[5]) << i;  // from the file's start
    }
    EXPECT_FALSE(source->isFinished());
  }
  const std::vector<Info> expected = {Info::kNormal, Info::kNormal, Info::kMuted,
                                      Info::kNormal, Info::kNormal, Info::kMuted};
  EXPECT_EQ(seen, expected);
  // A looping source that can be played does not report an end, however often it starts over.
  EXPECT_EQ(m_ended, 0);
}

// Each file that cannot be played is logged with the reason, its source is
// muted and finished from the start and reported ended once, looping or not.
TEST_F(FileSourceTest, UnplayableFileIsLoggedMutedFinishedAndReportedOnce) {
  const std::vector<int16_t> pcm(800, 100);
  const std::string good = qrv_test::wavBytes(8000, 1, pcm);
  // The bytes of `good` with `chunk` inserted before the data chunk, and the
  // RIFF size grown to cover it.
  auto before = [&good](const std::string& chunk) {
    std::string b = good;
    // Offset 36 is where the data chunk begins: 12 bytes of RIFF header, then 24 of format chunk.
    b.insert(36, chunk);
    // The RIFF size leaves out its own field and the tag before it, 8 bytes in all, and is stored
    // low byte first.
    const auto riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = char((riff >> (8 * i)) & 0xFF);
    return b;
  };
  // The patched offsets are those of the 44-byte header: 4 the RIFF size, 12 the format chunk's
  // tag, 16 its length, 28 the byte rate, 40 the data length. Setting byte 17 to 0x10 turns the
  // format length 16 into 4,112, more than the 1,644 bytes of the file. Setting byte 28 to 1 turns
  // the byte rate 16,000 into 15,873.
  struct Case {
    const char* label;
    std::string bytes;  // empty: no file at all
    const char* reason;
  } cases[] = {
      {"missing", "", "cannot be opened: No such file or directory"},
      {"8-bit PCM", qrv_test::wavBytes(8000, 1, pcm, 8), "not 16-bit PCM"},
      {"float", qrv_test::wavBytes(8000, 1, pcm, 32, 3), "not 16-bit PCM"},
      {"not RIFF", "RIFX" + good.substr(4), "not a RIFF WAVE file"},
      {"header cut in the format chunk", good.substr(0, 30), "format chunk runs past the end of the file"},
      {"no data chunk", good.substr(0, 36), "no data chunk"},
      {"no format chunk", std::string("RIFF\x04\0\0\0WAVE", 12), "no format chunk"},
      {"3 channels", qrv_test::wavBytes(8000, 3, std::vector<int16_t>(3 * 160, 1)), "unsupported channel count"},
      {"odd sample count for stereo", qrv_test::wavBytes(8000, 2, std::vector<int16_t>(321, 1)),
       "partial sample frame"},
      {"rate 4000", qrv_test::wavBytes(4000, 1, pcm), "unsupported sample rate"},
      {"byte rate that disagrees", [&] { auto b = good; b[28] = 1; return b; }(), "inconsistent format chunk"},
      {"RIFF size 0", [&] { auto b = good; b.replace(4, 4, std::string(4, '\0')); return b; }(),
       "RIFF size does not cover the data"},
      {"data length beyond the RIFF size",
       [&] { auto b = good; b.replace(40, 4, std::string("\xFE\xFF\xFF\xFF", 4)); return b; }(),
       "RIFF size does not cover the data"},
      {"LIST chunk running past the end of the file", before(std::string("LIST\x00\x00\x01\x00" "abcd", 12)),
       "'LIST' chunk runs past the end of the file"},
      {"unnamed chunk running past the end of the file", before(std::string("\x01\x02xy\xff\xff\xff\xff", 8)),
       "'??xy' chunk runs past the end of the file"},
      {"format chunk longer than the file", [&] { auto b = good; b[17] = 0x10; return b; }(),
       "format chunk runs past the end of the file"},
      {"two format chunks", before(good.substr(12, 24)), "two format chunks"},
      {"data before format", [&] { auto b = good; b.replace(12, 4, "junk"); return b; }(), "data before format"},
      {"data beyond the first 64 KiB", before("junk" + std::string("\x00\x00\x01\x00", 4) + std::string(65536, 'j')),
       "no data chunk within the first 64 KiB"},
  };
  // The log drops a line that repeats the one before: each file has its own
  // name.
  int file = 0;
  // The file counter runs on through both passes, so the second pass does not repeat a name from
  // the first.
  for (bool loop : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (loop ? ", looping" : ""));
      m_ended = 0;
      const std::string name = "bad" + std::to_string(++file) + ".wav";
      // For the missing file only a path is made up; nothing is written there.
      const std::string path = c.bytes.empty() ? m_dir + "/none" + name : write(name, c.bytes);
      qrv_test::ScopedCapture log;
      auto source = make(path, loop);
      EXPECT_TRUE(log->contains("[VoE] Sound file " + path + " is not played: " + c.reason))
          << ::testing::PrintToString(log->messages());
      webrtc::AudioFrame frame;
      EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kMuted);
      // A muted frame must still have the size of a 10 ms block at the rate asked for.
      EXPECT_EQ(frame.samples_per_channel_, 480u);
      EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kMuted);
      EXPECT_TRUE(source->isFinished());
      // Counted after two requests, so a report repeated for each muted block would show.
      EXPECT_EQ(m_ended, 1);
    }
  }
  // Something other than a file: a FIFO would block an ordinary open.
  const std::string fifo = m_dir + "/fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  qrv_test::ScopedCapture log;
  auto source = make(fifo, false);
  EXPECT_TRUE(log->contains("[VoE] Sound file " + fifo + " is not played: not a regular file"));
  // No frame has been asked for yet: opening the file alone decides that the source is finished.
  EXPECT_TRUE(source->isFinished());
}

// A data chunk the file does not hold to its end plays the whole sample
// frames that are there, logged once, and ends or loops as a whole file does.
TEST_F(FileSourceTest, FileCutShortPlaysWhatItHolds) {
  std::vector<int16_t> pcm(300);
  // No sample is 0, so the zeros that fill up the last block cannot be mistaken for file content.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(i + 1);
  // Stereo at 8 kHz: 160 samples a block. The data chunk states 2,000 frames
  // (8,000 bytes) behind a LIST chunk; the file holds 150 frames and one
  // byte of the next, as if cut while it was written.
  std::string bytes = qrv_test::wavBytes(8000, 2, pcm);
  // The 12 bytes move the data chunk's tag to offset 48, its length to 52 and the samples to 56.
  // The RIFF size below is therefore 56 + 8,000 - 8.
  bytes.insert(36, std::string("LIST\x04\x00\x00\x00" "abcd", 12));
  bytes.replace(4, 4, std::string("\x70\x1f\x00\x00", 4));  // 8,048: covers the stated data
  bytes.replace(52, 4, std::string("\x40\x1f\x00\x00", 4));  // 8,000
  // Leaves 601 data bytes. A stereo frame takes 4, so 600 are played and this one is dropped.
  bytes += '\x7f';
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "looping" : "once");
    m_ended = 0;
    // A name for each pass, so that the second log line differs from the first and is not dropped
    // as a repeat.
    const std::string path = write(loop ? "cut-loop.wav" : "cut.wav", bytes);
    qrv_test::ScopedCapture log;
    auto source = make(path, loop);
    EXPECT_TRUE(log->contains("[VoE] Sound file " + path + " is cut short: 600 of its 8000 data bytes are played"))
        << ::testing::PrintToString(log->messages());
    webrtc::AudioFrame frame;
    // The 300 samples give a full block of 160 and one of 140 with 20 zeros after them. The second
    // round shows that looping returns to the first sample, not to the header or the stray byte.
    for (int round = 0; round < (loop ? 2 : 1); ++round) {
      for (size_t block = 0; block < 2; ++block) {
        ASSERT_EQ(source->GetAudioFrameWithInfo(8000, &frame), Info::kNormal) << round << "/" << block;
        ASSERT_EQ(frame.num_channels_, 2u);
        ASSERT_EQ(frame.samples_per_channel_, 80u);
        for (size_t i = 0; i < 160; ++i) {
          const size_t at = block * 160 + i;
          ASSERT_EQ(frame.data()[i], at < pcm.size() ? pcm[at] : 0) << round << "/" << block << ":" << i;
        }
      }
      EXPECT_EQ(source->GetAudioFrameWithInfo(8000, &frame), Info::kMuted);
    }
    EXPECT_EQ(source->isFinished(), !loop);
    EXPECT_EQ(m_ended, loop ? 0 : 1);
    // Looping reads the data twice but may log the cut only once.
    size_t cutLines = 0;
    for (const std::string& m : log->messages()) cutLines += m.find("is cut short") != std::string::npos;
    EXPECT_EQ(cutLines, 1u);
  }
}

TEST_F(FileSourceTest, ChunksBeforeDataAreSkippedWithTheirPadByte) {
  const std::vector<int16_t> pcm(160, 7);
  struct Case {
    const char* label;
    // Whole chunks with their 8-byte headers and any pad byte. The odd one takes 8 + 3 + 1 bytes
    // though its length field says 3; a parser that forgot the pad would look for the next tag one
    // byte early.
    std::string chunks;
  } cases[] = {
      {"even LIST chunk", std::string("LIST\x04\x00\x00\x00" "abcd", 12)},
      {"odd chunk and its pad byte", std::string("LIST\x03\x00\x00\x00" "abc\x00", 12)},
      {"two chunks", std::string("fact\x04\x00\x00\x00" "\x01\x02\x03\x04" "PEAK\x01\x00\x00\x00" "x\x00", 22)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = qrv_test::wavBytes(8000, 1, pcm);
    bytes.insert(36, c.chunks);
    // Changes only the low byte of the size. That is enough here: 36 + 320 is 356, low byte 100,
    // and adding 12 or 22 does not carry. Chunks of 156 bytes or more would need the next byte
    // too.
    bytes[4] = char(uint8_t(bytes[4]) + c.chunks.size());  // the RIFF size covers them
    gn::VoE::WavInfo info;
    std::string error;
    ASSERT_TRUE(gn::VoE::parseWavHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bytes.size(),
                                        info, error))
        << error;
    EXPECT_EQ(info.sampleRate, 8000);
    EXPECT_EQ(info.channels, 1);
    // 56 with either 12-byte case, 66 with the two chunks.
    EXPECT_EQ(info.dataOffset, 44u + c.chunks.size());
    EXPECT_EQ(info.dataBytes, 320u);
    EXPECT_FALSE(info.cutShort());
    auto source = make(write("list.wav", bytes), false);
    webrtc::AudioFrame frame;
    ASSERT_EQ(source->GetAudioFrameWithInfo(8000, &frame), Info::kNormal);
    // Also shows that the samples are read from the right offset: starting one byte off would give
    // 1,792 (0x0700) instead of 7.
    EXPECT_EQ(frame.data()[0], 7);
    EXPECT_EQ(frame.data()[79], 7);
  }
}

}  // namespace
