// A received video packet's stream identity: the RTP header parsed, then the
// stream's source type, owner and bss flag taken from its SSRC and CSRCs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/QuietLog.h"
#include "voip/mte/RTPHeader.h"
#include "voip/vie/StreamInfo.h"
#include "voip/vie/VoIPException.h"

namespace fuzz_video_stream {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  gn::MTE::RTPHeader header;
  try {
    header.parse(data, size);
  } catch (const gn::VoIPException&) {
    return 0;
  }
  const std::vector<uint32_t>& csrcs = header.csrcs;
  try {
    const gn::ViE::StreamInfo info(header.ssrc, csrcs);
    if (info.sourceType >= 25 || info.owner > 0x0FFFFFFFu || info.ssrc != header.ssrc || csrcs.empty() ||
        csrcs.size() > 2 || info.bss != ((csrcs.front() >> 31) != 0)) {
      std::fprintf(stderr, "stream identity out of its bounds\n");
      std::abort();
    }
    if (info.toString().empty()) std::abort();
  } catch (const gn::VoIPException&) {
  }
  return 0;
}

}  // namespace fuzz_video_stream
