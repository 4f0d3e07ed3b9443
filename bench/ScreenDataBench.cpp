// The screen data manager of a screen stream storing 1920 x 1080 frames
// (every block changed, blocks of 32 and 64 pixels, an eighth of the raw
// bytes each) and handing a late joiner the whole screen, beside the same
// copies into a std::vector: the store copies each block once into its slot,
// the late joiner copies each block once into a merged packet.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/EventLoop.h"
#include "qrv_test/SocketlessStream.h"
#include "libdp/Packets.h"
#include "libnode/BaseStream.h"
#include "libnode/GNBlocks.h"
#include "libnode/GlintorSDM.h"
#include "libnode/Node.h"
#include "libnode/RDataManager.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// Rounds up, so a partial row or column still counts as a block: at 32 pixels 1080 / 32 gives 34
// rows, 60 x 34 = 2,040 blocks; at 64 pixels 30 x 17 = 510.
uint32_t blocksOf(uint32_t bs) { return ((kWidth + bs - 1) / bs) * ((kHeight + bs - 1) / bs); }
// Gives 512 bytes at 32 pixels and 2,048 at 64, so a frame is 1,044,480 bytes at either size. The
// result must fit the 16-bit size in a block's head.
uint32_t bytesOf(uint32_t bs) { return bs * bs * 4 / 8; }

class NullLink : public qrv_test::SocketlessStream {
 public:
  explicit NullLink(ASIO::EventLoop& loop) : SocketlessStream(loop, "null", nullptr) {}
  void requestData(uint8_t*, uint32_t) override {}
  void sendBuffer(Utils::IBuffer* buffer) override {
    // The size is read before the release, after which the buffer may be gone.
    bytes += buffer->size();
    buffer->release();
  }
  uint64_t bytes = 0;
};

class BenchStream : public DP::BaseStream {
 public:
  BenchStream() : BaseStream(1, 1, 2, "screen", RefObj::Ptr::adopt(new DP::BaseNode(2))) {}
  DP::RDataManager* createRDM(uint32_t) override { return new DP::RDataReceiver(); }
};

// The caller owns the packet and must release it. Values are split low byte first: 1920 becomes
// 0x80, 0x07.
DP::Packets::P2PStrmData* metaPacket(uint32_t bs) {
  std::vector<uint8_t> payload = {12, 0, 0, 0};
  for (auto [kind, value] : {std::pair<uint8_t, uint32_t>{1, kWidth}, {2, kHeight}, {3, bs}})
    payload.insert(payload.end(), {kind, 0, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
  payload.insert(payload.end(), 12, 0);
  auto* p = new DP::Packets::P2PStrmData(static_cast<uint32_t>(payload.size()), payload.data());
  p->setDataType(DP::DT_META);
  // Takes index 1, which is why the callers start their block index at 1.
  p->setDataIndex(1);
  return p;
}

// One frame as the publisher's facade sends it: BLOCKS packets near 2,000
// bytes, the last one BLOCKS_EOF; indexes from `index` on.
std::vector<DP::Packets::P2PStrmData*> framePackets(uint32_t bs, uint32_t& index) {
  std::vector<DP::Packets::P2PStrmData*> out;
  const std::vector<uint8_t> bytes(bytesOf(bs), 0x5A);
  DP::GNBlocks writer;
  const uint32_t total = blocksOf(bs);
  for (uint32_t n = 0; n < total; ++n) {
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // Flushes before adding, so a packet is never finished empty and a block that exceeds the
    // limit by itself still goes out, alone.
    if (writer.pending() && writer.pending() + size + 4 >= DP::GNBlocks::kPacketLimit) {
      DP::Packets::P2PStrmData* p = writer.finish(false);
      // The index advances by the packet's blocks before it is stamped, so a packet carries the
      // index of its last block: from 1, a packet of three blocks gets 4. The reference carries
      // the count into the next frame.
      index += p->itemCount();
      p->setDataType(DP::DT_BLOCKS);
      p->setDataIndex(index);
      out.push_back(p);
    }
    writer.addBlock(n, size, bytes.data());
  }
  // Every pass of the loop ends by adding a block, so one is always pending here and the
  // end-of-frame packet has content.
  DP::Packets::P2PStrmData* p = writer.finish(false);
  index += p->itemCount();
  p->setDataType(DP::DT_BLOCKS_EOF);
  p->setDataIndex(index);
  out.push_back(p);
  return out;
}

void BM_ManagerStoresFrames(benchmark::State& state) {
  const uint32_t bs = static_cast<uint32_t>(state.range(0));
  RefObj::Ptr holder = RefObj::Ptr::adopt(new BenchStream());
  auto* stream = holder.as<BenchStream>();
  stream->init();
  auto& sdm = stream->sdm();
  DP::Packets::P2PStrmData* meta = metaPacket(bs);
  sdm.onStrmData(*meta);
  meta->release();
  uint32_t index = 1;
  for (auto _ : state) {
    // Building and releasing the packets stays outside the clock; what is timed is the hand-over
    // to the manager.
    state.PauseTiming();
    auto packets = framePackets(bs, index);
    state.ResumeTiming();
    for (auto* p : packets) sdm.onStrmData(*p);
    state.PauseTiming();
    for (auto* p : packets) p->release();
    state.ResumeTiming();
  }
  // Counts block bytes without their four-byte heads, as the vector counterpart does, so the two
  // rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blocksOf(bs) * bytesOf(bs));
}

// The same block copies into slots of a std::vector.
void BM_VectorStoresFrames(benchmark::State& state) {
  const uint32_t bs = static_cast<uint32_t>(state.range(0));
  std::vector<std::vector<uint8_t>> slots(blocksOf(bs));
  uint32_t index = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto packets = framePackets(bs, index);
    state.ResumeTiming();
    for (auto* p : packets) {
      const uint8_t* at = p->payload();
      for (uint32_t i = 0; i < p->itemCount(); ++i) {
        // Number and size are 16-bit, low byte first: bytes 44, 1 read as 44 + 256 = 300.
        const uint32_t number = at[0] | at[1] << 8, size = at[2] | at[3] << 8;
        // After the first frame the slot already has the capacity, so later frames copy without
        // allocating.
        slots[number].assign(at + 4, at + 4 + size);
        at += 4 + size;
      }
    }
    benchmark::DoNotOptimize(slots.data());
    state.PauseTiming();
    for (auto* p : packets) p->release();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blocksOf(bs) * bytesOf(bs));
}

void BM_ManagerServesALateJoiner(benchmark::State& state) {
  const uint32_t bs = static_cast<uint32_t>(state.range(0));
  ASIO::EventLoop loop;
  RefObj::Ptr holder = RefObj::Ptr::adopt(new BenchStream());
  auto* stream = holder.as<BenchStream>();
  stream->init();
  DP::Packets::P2PStrmData* meta = metaPacket(bs);
  stream->sdm().onStrmData(*meta);
  meta->release();
  uint32_t index = 1;
  for (int frame = 0; frame < 3; ++frame)
    for (auto* p : framePackets(bs, index)) {
      stream->sdm().onStrmData(*p);
      p->release();
    }
  // The next frame has begun: the stored blocks are served merged.
  DP::GNBlocks writer;
  writer.begin();
  const std::vector<uint8_t> bytes(bytesOf(bs), 0x33);
  writer.addBlock(0, static_cast<uint32_t>(bytes.size()), bytes.data());
  DP::Packets::P2PStrmData* next = writer.finish(false);
  // Not marked as the end of a frame, so this frame stays open while the joiners are served.
  next->setDataType(DP::DT_BLOCKS);
  // One block, so one step: at 32 pixels three frames end at 1 + 3 x 2,040 = 6,121 and this packet
  // gets 6,122.
  next->setDataIndex(++index);
  stream->sdm().onStrmData(*next);
  next->release();
  uint64_t sent = 0;
  for (auto _ : state) {
    // A fresh link per pass starts its byte count at zero; making it is part of the timed work.
    auto link = std::make_shared<NullLink>(loop);
    stream->subscribe(link, 0, DP::kBlocksPeerVersion);
    // Takes the link off again, so that the next pass does not find earlier joiners still
    // subscribed.
    stream->unSubscribe(link.get(), false);
    sent += link->bytes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent));
}

// The same copies: every block once into packets of under 2,000 bytes.
void BM_VectorServesALateJoiner(benchmark::State& state) {
  const uint32_t bs = static_cast<uint32_t>(state.range(0));
  const std::vector<std::vector<uint8_t>> slots(blocksOf(bs), std::vector<uint8_t>(bytesOf(bs), 0x5A));
  uint64_t sent = 0;
  for (auto _ : state) {
    std::vector<uint8_t> packet;
    packet.reserve(2048);
    for (uint32_t n = 0; n < slots.size(); ++n) {
      // At 32 pixels a block takes 516 bytes with its head: three make 1,548, and a fourth would
      // reach 2,064, so three go in a packet. At 64 pixels each block travels alone.
      if (!packet.empty() && packet.size() + slots[n].size() + 4 >= 2000) {
        sent += packet.size();
        benchmark::DoNotOptimize(std::vector<uint8_t>(packet));
        packet.clear();
      }
      const uint8_t head[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(slots[n].size()), static_cast<uint8_t>(slots[n].size() >> 8)};
      packet.insert(packet.end(), head, head + 4);
      packet.insert(packet.end(), slots[n].begin(), slots[n].end());
    }
    // Adds the last packet, which the loop leaves unflushed. Heads count here: a pass at 32 pixels
    // sends 2,040 x 516 = 1,052,640 bytes.
    sent += packet.size();
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent));
}

// The argument is the block side. Both sides move the same pixel bytes, so a difference between
// them shows the cost per block and packet.
BENCHMARK(BM_ManagerStoresFrames)->Arg(32)->Arg(64);
BENCHMARK(BM_VectorStoresFrames)->Arg(32)->Arg(64);
BENCHMARK(BM_ManagerServesALateJoiner)->Arg(32)->Arg(64);
BENCHMARK(BM_VectorServesALateJoiner)->Arg(32)->Arg(64);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
