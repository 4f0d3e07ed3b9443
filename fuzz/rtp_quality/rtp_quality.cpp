// Received datagrams through the RTP quality record: the first byte picks the
// tick step, the rest is split into packets at each 0xFF 0xFE pair; every
// packet is accounted and each closed period formatted.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "voe/RtpQualityRecord.h"

namespace fuzz_rtp_quality {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  RtpQualityRecord* r = rtpQualityCreate();
  rtpQualitySetKey(r, "k-5", 0, 0);
  r->interval = 1;
  const uint32_t step = data[0];
  uint32_t tick = 0;
  char buffer[2048];
  size_t start = 1;
  for (size_t i = 1; i <= size; ++i) {
    if (i == size || (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE)) {
      int closed = 0;
      rtpQualityOnPacket(r, tick, data + start, i - start, &closed);
      if (closed) rtpQualityFormat(r, buffer, sizeof buffer);
      tick += step;
      start = i + 2;
      ++i;
    }
  }
  rtpQualityClose(r, tick);
  rtpQualityFormat(r, buffer, sizeof buffer);
  rtpQualityFree(r);
  return 0;
}

}  // namespace fuzz_rtp_quality
