// Screen stream packets as a seeder sends them, into a screen stream's data
// manager with two subscribers, one reading BLOCKS packets and one of an
// older version that gets them split; then the local reader over what was
// kept. Every block any of them hands out must lie inside its packet.
//
// Input: records of {u8 control, u16 body size, the body}: the body is a
// P2PStrmData after its 8-byte header (conference, stream, u16 data type,
// u16 block count, u32 data index, payload). Control bit 0 makes the
// subscribers' links report a full send queue at the next frame end, bit 1
// tells the stream they drained after the packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/EventLoop.h"
#include "qrv_test/SocketlessStream.h"
#include "libdp/Packets.h"
#include "libnode/BaseStream.h"
#include "libnode/Data.h"
#include "libnode/GlintorSDM.h"
#include "libnode/Node.h"
#include "libnode/RDataManager.h"
#include "support/ByteInput.h"
#include "support/QuietLog.h"

namespace fuzz_dp_screen_data {

// Reads every block of a BLOCKS packet through the viewer's data object.
void checkBlocks(DP::Packets::P2PStrmData* packet) {
  packet->addRef();
  auto* view = new DP::StrmDataImpl(nullptr, packet);
  const uint8_t* begin = view->data();
  const uint8_t* end = begin + view->size();
  view->openBlocks();
  DP::BlockInfo block;
  while (view->readBlock(block))
    if (block.bytes < begin || block.bytes + block.size > end) std::abort();
  view->release();
}

class CheckingLink : public qrv_test::SocketlessStream {
 public:
  explicit CheckingLink(ASIO::EventLoop& loop) : SocketlessStream(loop, "fuzz", nullptr) {}
  void requestData(uint8_t*, uint32_t) override {}
  bool isSendQueueEmpty() override { return queueEmpty; }
  void sendBuffer(Utils::IBuffer* buffer) override {
    auto* packet = dynamic_cast<DP::Packets::BasePacket*>(buffer);
    if (!packet) std::abort();
    if (packet->type() == DP::Packets::kP2PStrmData) {
      auto* data = static_cast<DP::Packets::P2PStrmData*>(packet);
      if (data->size() < 24) std::abort();
      checkBlocks(data);
    }
    packet->release();
  }
  bool queueEmpty = true;
};

class FuzzStream : public DP::BaseStream {
 public:
  FuzzStream() : BaseStream(4, 9, 2, "fuzz", RefObj::Ptr::adopt(new DP::BaseNode(2))) {}
  DP::RDataManager* createRDM(uint32_t) override { return new DP::RDataReceiver(); }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  static ASIO::EventLoop loop;
  Fuzz::ByteInput in(data, size);
  RefObj::Ptr holder = RefObj::Ptr::adopt(new FuzzStream());
  auto* stream = holder.as<FuzzStream>();
  stream->init();
  auto& sdm = static_cast<DP::GlintorSDM&>(stream->sdm());
  auto current = std::make_shared<CheckingLink>(loop);
  auto older = std::make_shared<CheckingLink>(loop);
  stream->subscribe(current, 0, DP::kBlocksPeerVersion);
  stream->subscribe(older, 0, 0x00010001);
  while (!in.empty()) {
    const uint8_t control = in.byte();
    uint32_t bodySize = in.byte();
    bodySize |= static_cast<uint32_t>(in.byte()) << 8;
    if (bodySize < 16) bodySize = 16;
    auto* packet = new DP::Packets::P2PStrmData(bodySize - 16, nullptr);
    for (uint32_t i = 0; i < bodySize; ++i) packet->mutableData()[8 + i] = in.byte();
    current->queueEmpty = older->queueEmpty = (control & 1) == 0;
    sdm.onStrmData(*packet);
    packet->release();
    if (control & 2) {
      current->queueEmpty = older->queueEmpty = true;
      stream->onSubscriberAllBuffersWriten(current.get());
      stream->onSubscriberAllBuffersWriten(older.get());
    }
  }
  // A viewer joining now, then the local reader over everything kept.
  auto late = std::make_shared<CheckingLink>(loop);
  stream->subscribe(late, 0, 0x00010001);
  sdm.resetReader();
  DP::Packets::P2PStrmData* out = nullptr;
  uint32_t position = 0;
  for (int steps = 0; steps < 100000 && sdm.getNext(out, position); ++steps) {
    position = out->dataIndex();
    checkBlocks(out);
    out->release();
  }
  stream->unSubscribe(current.get(), false);
  stream->unSubscribe(older.get(), false);
  stream->unSubscribe(late.get(), false);
  return 0;
}

}  // namespace fuzz_dp_screen_data
