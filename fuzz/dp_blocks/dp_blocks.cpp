// The payload of a stream data packet as a peer sends it, read block by block
// through the stream data object a viewer gets: every block the reader
// hands out must lie inside the packet.
//
// Input: the packet's bytes after its 24-byte head (block entries of u16
// number, u16 size and the block's bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "libdp/Packets.h"
#include "libnode/Data.h"
#include "support/QuietLog.h"

namespace fuzz_dp_blocks {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size > DP::Packets::BasePacket::kMaxSize) return 0;
  auto* packet = new DP::Packets::P2PStrmData(static_cast<uint32_t>(size), data);
  auto* view = new DP::StrmDataImpl(nullptr, packet);
  const uint8_t* begin = view->data();
  const uint8_t* end = begin + view->size();
  for (int pass = 0; pass < 2; ++pass) {
    view->openBlocks();
    DP::BlockInfo block;
    while (view->readBlock(block))
      if (block.bytes < begin || block.bytes + block.size > end) std::abort();
  }
  view->release();
  return 0;
}

}  // namespace fuzz_dp_blocks
