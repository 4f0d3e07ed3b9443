// The ring buffer, both resamplers and the external capture device.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "qrv_test/Tone.h"
#include "vie/VoIPException.h"
#include "voe/AudioRingBuffer.h"
#include "voe/ExternalCaptureDevice.h"
#include "voe/MFResampler.h"
#include "voe/WebRTCResampler.h"

namespace {

// Consecutive values, so that a lost, repeated or misplaced sample shows up in a plain comparison
// of vectors.
std::vector<int16_t> counting(int16_t first, size_t n) {
  std::vector<int16_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(RingBufferCore, PowerOfTwoCountsOnlyAndCopiesAcrossTheEnd) {
  std::vector<int16_t> storage(1024);
  RingBufferCore core;
  EXPECT_EQ(ringInit(&core, 2, 1000, storage.data()), -1);
  ASSERT_EQ(ringInit(&core, 2, 1024, storage.data()), 0);
  EXPECT_EQ(ringWriteAvailable(&core), 1024u);

  // Fill completely: a full ring differs from an empty one.
  std::vector<int16_t> in = counting(0, 1024);
  // Asks for more than `in` holds: the write must cut the count to the 1,024 free elements before
  // it copies, or it would read past the vector.
  EXPECT_EQ(ringWrite(&core, in.data(), 2000), 1024u);
  EXPECT_EQ(ringReadAvailable(&core), 1024u);
  EXPECT_EQ(ringWriteAvailable(&core), 0u);

  std::vector<int16_t> out(1024);
  EXPECT_EQ(ringRead(&core, out.data(), 900), 900u);
  // This write wraps past the end of the storage.
  std::vector<int16_t> more = counting(1024, 800);
  EXPECT_EQ(ringWrite(&core, more.data(), 800), 800u);
  // 1,024 - 900 = 124 old samples and 800 new ones; read back in order, they run from 900 to
  // 1,823.
  EXPECT_EQ(ringReadAvailable(&core), 924u);
  EXPECT_EQ(ringRead(&core, out.data(), 1024), 924u);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 924), counting(900, 924));
}

TEST(AudioRingBuffer, OverrunDropsEverythingBufferedAndOversizedDataIsRefused) {
  AudioRingBuffer ring;
  ring.init(960, 2);
  // The storage is rounded up to a power of two, while the capacity stays the 960 frames asked
  // for.
  EXPECT_EQ(ring.ringFrames(), 1024u);
  EXPECT_EQ(ring.capacity(), 960u);

  std::vector<int16_t> old = counting(1, 824);
  ring.write(old.data(), 824);
  std::vector<int16_t> fresh = counting(5000, 300);
  // 824 + 300 frames exceed the capacity of 960. The 824 old ones give way as a whole, not just
  // the 164 in excess, and the new 300 stay.
  ring.write(fresh.data(), 300);
  EXPECT_EQ(ring.readable(), 300u);
  std::vector<int16_t> out(300);
  ASSERT_TRUE(ring.read(out.data(), 300));
  EXPECT_EQ(out, fresh);
  EXPECT_EQ(ring.lastRead(), 300u);

  qrv_test::ScopedCapture log(Log::FLT);
  std::vector<int16_t> big(1000);
  ring.write(big.data(), 1000);
  // Nothing of the oversized block is kept, not even its first 960 frames.
  EXPECT_EQ(ring.readable(), 0u);
  EXPECT_TRUE(log->contains(
      "AudioRingBuffer::write() trying to write more than buffer capacity (960/1000)"));
  // A read above the capacity fails and sets lastRead() back from 300 to 0.
  EXPECT_FALSE(ring.read(big.data(), 961));
  EXPECT_EQ(ring.lastRead(), 0u);

  // Too little buffered: nothing is taken.
  ring.write(fresh.data(), 100);
  EXPECT_FALSE(ring.read(out.data(), 101));
  EXPECT_EQ(ring.readable(), 100u);
  EXPECT_TRUE(ring.read(nullptr, 100));  // into the scratch storage
  EXPECT_EQ(std::vector<int16_t>(reinterpret_cast<const int16_t*>(ring.scratch()),
                                 reinterpret_cast<const int16_t*>(ring.scratch()) + 100),
            std::vector<int16_t>(fresh.begin(), fresh.begin() + 100));
}

TEST(AudioRingBuffer, DroppingTheOldestKeepsTheRestInOrderAcrossTheEnd) {
  AudioRingBuffer ring;
  ring.init(1024, 2);
  std::vector<int16_t> out(1024);
  // Move the indices close to the end of the storage first.
  std::vector<int16_t> lead = counting(0, 1000);
  ring.write(lead.data(), 1000);
  ASSERT_TRUE(ring.read(out.data(), 1000));

  std::vector<int16_t> data = counting(2000, 600);  // wraps after 24 frames
  ring.write(data.data(), 600);
  // Takes the 24 frames at the end of the storage and 76 from its start, so the next value to come
  // out is 2,100.
  EXPECT_EQ(ring.dropOldest(100), 100u);  // across the end
  EXPECT_EQ(ring.readable(), 500u);
  ASSERT_TRUE(ring.read(out.data(), 500));
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 500), counting(2100, 500));

  ring.write(data.data(), 50);
  // Dropping 80 with 50 buffered must stop at 50. The write and read below show that the indices
  // still agree afterwards; a read index moved past the write index would spoil them.
  EXPECT_EQ(ring.dropOldest(80), 50u);  // no more than is there
  EXPECT_EQ(ring.readable(), 0u);
  ring.write(data.data(), 10);
  ASSERT_TRUE(ring.read(out.data(), 10));
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 10), counting(2000, 10));
}

// A refused configure() must throw its exact text and also switch off a resampler that was working
// before.
TEST(WebRTCResampler, UnsupportedFormatsAreRefusedAndLeaveItIdle) {
  struct Case {
    int inRate, inCh, outRate, outCh;
    const char* error;
  };
  const Case cases[] = {
      {22050, 2, 16000, 1, "unsupported input frame rate 22050"},
      {48000, 2, 11025, 1, "unsopported output frame rate 11025"},
      {48000, 3, 16000, 1, "unsupported input channels 3"},
      {48000, 2, 16000, 0, "unsupported output channels 0"},
  };
  for (const Case& c : cases) {
    gn::VoE::WebRTCResampler r;
    // A valid set-up first, so that the idle state checked below comes from the refusal and not
    // from a new object's defaults.
    r.configure(48000, 1, 48000, 1);
    try {
      r.configure(c.inRate, c.inCh, c.outRate, c.outCh);
      ADD_FAILURE() << "accepted " << c.error;
    } catch (const gn::VoIPException& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_FALSE(r.ready());
    std::vector<int16_t> in(960 * 2);
    // Two full blocks at 48,000 Hz: had the earlier set-up survived, process() would return true.
    r.push(in.data(), 960);
    EXPECT_FALSE(r.process()) << c.error;
  }
}

TEST(WebRTCResampler, StereoAt48kToMonoAt16kIn10msBlocks) {
  gn::VoE::WebRTCResampler r;
  r.configure(48000, 2, 16000, 1);
  EXPECT_EQ(r.ring().capacity(), 960u);
  EXPECT_EQ(r.ring().ringFrames(), 1024u);

  double phase = 0;
  // One frame short of the 480 that make a block. `phase` carries the tone on from call to call,
  // so the pieces join without a jump.
  std::vector<int16_t> block = qrv_test::tone(1000, 48000, 479, 2, 0.5, &phase);
  r.push(block.data(), 479);
  EXPECT_FALSE(r.process());
  block = qrv_test::tone(1000, 48000, 1, 2, 0.5, &phase);
  r.push(block.data(), 1);
  ASSERT_TRUE(r.process());
  // 10 ms at 16,000 Hz are 160 frames, in mono at 2 bytes each 320 bytes.
  EXPECT_EQ(r.outputFrames(), 160u);
  EXPECT_EQ(r.outputBytes(), 320u);
  EXPECT_FALSE(r.process());

  qrv_test::ScopedCapture log(Log::FLT);
  std::vector<int16_t> big(1000 * 2);
  // More than the ring's 960 frames: the push is refused as a whole, so no block comes out and the
  // tone below starts with an empty ring.
  r.push(big.data(), 1000);
  EXPECT_TRUE(log->contains(
      "AudioRingBuffer::write() trying to write more than buffer capacity (960/1000)"));
  EXPECT_FALSE(r.process());

  // Half a second of tone comes out at the same frequency.
  std::vector<int16_t> out;
  for (int i = 0; i < 50; ++i) {
    block = qrv_test::tone(1000, 48000, 480, 2, 0.5, &phase);
    r.push(block.data(), 480);
    while (r.process()) {
      auto* p = static_cast<const int16_t*>(r.output());
      out.insert(out.end(), p, p + r.outputFrames());
    }
  }
  // Each push of 480 frames completes exactly one block, so 50 pushes give 8,000 samples.
  ASSERT_EQ(out.size(), 50u * 160);
  // 800 samples are the first 50 ms at 16,000 Hz.
  std::vector<int16_t> settled(out.begin() + 800, out.end());  // past the filter's start
  EXPECT_TRUE(qrv_test::toneAt(settled, 1, 1000, 16000, {900, 950, 1050, 1100}));
}

// Goes from the highest accepted rate to the lowest, with mixing up, mixing down and equal counts:
// 960 frames in must give 80 out for each of the nine pairings.
TEST(WebRTCResampler, EveryAcceptedChannelPairingGivesFullBlocks) {
  for (int in : {1, 2, 4}) {
    for (int out : {1, 2, 4}) {
      SCOPED_TRACE(std::to_string(in) + " to " + std::to_string(out));
      gn::VoE::WebRTCResampler r;
      r.configure(96000, in, 8000, out);
      std::vector<int16_t> block = qrv_test::tone(1000, 96000, 960, in, 0.5);
      r.push(block.data(), 960);
      ASSERT_TRUE(r.process());
      EXPECT_EQ(r.outputFrames(), 80u);
      EXPECT_EQ(r.outputBytes(), 80u * out * 2);
    }
  }
}

TEST(MFResampler, ToneAt44100KeepsItsFrequencyAt48000) {
  gn::VoE::MFResampler r;
  r.init({44100, 2, 16}, {48000, 1, 16});

  // One second, pushed in 10 ms pieces, drained after every push.
  double phase = 0;
  std::vector<int16_t> out;
  size_t largestBlock = 0;
  for (int i = 0; i < 100; ++i) {
    // 441 frames are 10 ms at 44,100 Hz.
    std::vector<int16_t> in = qrv_test::tone(1000, 44100, 441, 2, 0.5, &phase);
    r.push(in.data(), 441);
    while (r.process()) {
      auto* p = static_cast<const int16_t*>(r.output());
      out.insert(out.end(), p, p + r.outputFrames());
      largestBlock = std::max(largestBlock, r.outputBytes());
      EXPECT_EQ(r.outputBytes(), r.outputFrames() * 2);
    }
  }
  // The filter holds back a few milliseconds at most.
  EXPECT_GT(out.size(), 47500u);
  EXPECT_LE(out.size(), 48000u);
  // Leaves out the first 100 ms, 4,800 frames, before frequency and level are measured.
  std::vector<int16_t> settled(out.begin() + 4800, out.end());
  EXPECT_TRUE(qrv_test::toneAt(settled, 1, 1000, 48000, {919, 950, 1050, 1088}));
  // A sine at half of full scale has an RMS of 16,383.5 / 1.414, about 11,585; the tolerance is 5%
  // of the peak, about 819.
  EXPECT_NEAR(qrv_test::rms(settled, 1), 0.5 * 32767 / std::sqrt(2.0), 0.5 * 32767 * 0.05);

  // A large push comes out in blocks of at most 16,384 bytes.
  std::vector<int16_t> second = qrv_test::tone(1000, 44100, 44100, 2, 0.5, &phase);
  r.push(second.data(), 44100);
  size_t blocks = 0, bytes = 0;
  while (r.process()) {
    EXPECT_LE(r.outputBytes(), gn::VoE::MFResampler::kBlockBytes);
    bytes += r.outputBytes();
    ++blocks;
  }
  // 96,000 / 16,384 is about 5.9, so blocks within the limit must number at least six.
  EXPECT_GE(blocks, 6u);  // 96,000 bytes
  EXPECT_NEAR(double(bytes), 96000.0, 200.0);
}

// Refuses 8-bit input, four output channels and a rate of zero, each on a new resampler; after the
// throw it must ignore input and produce nothing.
TEST(MFResampler, UnsupportedFormatsThrowWithTheirCode) {
  struct Case {
    gn::VoE::MFResampler::Format in, out;
    const char* error;
  };
  const Case cases[] = {
      {{44100, 2, 8}, {48000, 2, 16}, "failed to set MFResampler input format (00000003)"},
      {{44100, 2, 16}, {48000, 4, 16}, "failed to set MFResampler output format (00000003)"},
      {{0, 1, 16}, {48000, 1, 16}, "failed to set MFResampler input format (00000003)"},
  };
  for (const Case& c : cases) {
    gn::VoE::MFResampler r;
    try {
      r.init(c.in, c.out);
      ADD_FAILURE() << "accepted " << c.error;
    } catch (const gn::VoIPException& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    std::vector<int16_t> in(882);
    r.push(in.data(), 441);
    EXPECT_FALSE(r.process());
  }
}

// The device refuses to start and does not record, yet getFrame() still supplies a muted frame in
// the current format, 48,000 Hz mono until setFormat() changes it.
TEST(ExternalCaptureDevice, YieldsSilenceAndNeverOverrunsItsFrame) {
  gn::VoE::ExternalCaptureDevice dev;
  EXPECT_FALSE(dev.init());
  EXPECT_FALSE(dev.startRecording());
  EXPECT_FALSE(dev.isRecording());

  webrtc::AudioFrame* f = dev.getFrame(480);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->sample_rate_hz_, 48000);
  EXPECT_EQ(f->num_channels_, 1u);
  EXPECT_EQ(f->samples_per_channel_, 480u);
  EXPECT_TRUE(f->muted());
  EXPECT_EQ(f->speech_type_, webrtc::AudioFrame::kUndefined);
  EXPECT_EQ(f->vad_activity_, webrtc::AudioFrame::kVadUnknown);

  dev.setFormat(16000, 2);
  f = dev.getFrame(3840);  // 7,680 samples: the frame's whole storage
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->sample_rate_hz_, 16000);
  EXPECT_EQ(f->num_channels_, 2u);
  // The last sample of the largest stereo frame, index 7,679, must be readable and zero.
  EXPECT_EQ(f->data()[2 * 3840 - 1], 0);
  // One frame more would need 7,682 samples, beyond the storage, so no frame is returned; the next
  // call shows that the refusal does not disturb later ones.
  EXPECT_EQ(dev.getFrame(3841), nullptr);
  EXPECT_EQ(dev.getFrame(3840)->samples_per_channel_, 3840u);
}

}  // namespace
