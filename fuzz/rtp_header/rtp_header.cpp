// A received RTP packet's header: parsed, and when it parses, written back
// and read again to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/QuietLog.h"
#include "voip/mte/RTPHeader.h"
#include "voip/vie/VoIPException.h"

namespace fuzz_rtp_header {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  gn::MTE::RTPHeader header;
  try {
    header.parse(data, size);
  } catch (const gn::VoIPException&) {
    return 0;
  }
  if (header.payload && (header.payload < data || header.payload + header.payloadLength != data + size)) {
    std::fprintf(stderr, "payload outside the packet\n");
    std::abort();
  }
  uint8_t buffer[72];
  const size_t written = header.serialize(buffer, sizeof buffer);
  gn::MTE::RTPHeader again(buffer, written);
  if (again.payloadType != header.payloadType || again.sequenceNumber != header.sequenceNumber ||
      again.timestamp != header.timestamp || again.ssrc != header.ssrc || again.csrcs != header.csrcs) {
    std::fprintf(stderr, "header changed when written back\n");
    std::abort();
  }
  return 0;
}

}  // namespace fuzz_rtp_header
