/*
 * Decodes an SSRC and the first CSRC into a stream identity, refusing source types from 25 up; the
 * list constructor checks the count and leaves the decoding to the other one.
 */
#include "voip/vie/StreamInfo.h"

#include <sstream>

#include "voip/vie/VoIPException.h"

namespace gn {
namespace ViE {

namespace {
constexpr uint32_t kSourceTypes = 25;

uint32_t checkedSourceType(uint32_t type) {
  if (type >= kSourceTypes) {
    std::ostringstream text;
    text << "Unknown stream's source type [" << type << "]";
    throw VoIPException(text.str());
  }
  return type;
}
}  // namespace

StreamInfo::StreamInfo(uint32_t ssrc_, const std::vector<uint32_t>& csrcs) {
  if (csrcs.empty() || csrcs.size() > 2) throw VoIPException("Empty CSRC list");
  *this = StreamInfo(ssrc_, csrcs.front(), -1);
}

// A first CSRC of 0x80000005 gives owner 5 with bss set; bits 28 to 30 are dropped.
StreamInfo::StreamInfo(uint32_t ssrc_, uint32_t firstCsrc, int32_t sourceType_)
    : ssrc(ssrc_),
      owner(firstCsrc & 0x0FFFFFFFu),
      sourceType(checkedSourceType(sourceType_ < 0 ? ssrc_ >> 24 : static_cast<uint32_t>(sourceType_))),
      slot(-1),
      bss((firstCsrc & 0x80000000u) != 0) {}

std::string StreamInfo::toString() const {
  std::ostringstream text;
  // std::dec is needed because std::hex sticks and would print the owner in hex.
  text << "(type=" << sourceType << ", ssrc=0x" << std::hex << ssrc << std::dec << ", owner=" << owner
       << ", bss=" << (bss ? 1 : 0) << ")";
  return text.str();
}

}  // namespace ViE
}  // namespace gn
