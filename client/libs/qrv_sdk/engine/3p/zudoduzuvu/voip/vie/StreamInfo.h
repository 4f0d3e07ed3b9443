// The identity of one received or rendered video stream: its SSRC, the
// participant that sends it, its source type (the SSRC's top byte) and the
// bss flag carried in the first CSRC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gn {
namespace ViE {

struct StreamInfo {
  StreamInfo() = default;
  // From an RTP packet: one or two CSRCs (else VoIPException "Empty CSRC
  // list"); the source type is the SSRC's top byte and must be below 25
  // (else VoIPException "Unknown stream's source type [n]").
  StreamInfo(uint32_t ssrc, const std::vector<uint32_t>& csrcs);
  // A negative source type takes it from the SSRC; 25 or more throws as
  // above.
  StreamInfo(uint32_t ssrc, uint32_t firstCsrc, int32_t sourceType);

  // The slot takes no part in the comparison.
  bool operator!=(const StreamInfo& o) const {
    return ssrc != o.ssrc || owner != o.owner || sourceType != o.sourceType || bss != o.bss;
  }
  bool operator==(const StreamInfo& o) const { return !(*this != o); }
  // "(type=3, ssrc=0x3000001, owner=5, bss=0)".
  std::string toString() const;

  uint32_t ssrc = 0;
  uint32_t owner = 0;         // 28 significant bits
  uint32_t sourceType = 256;  // 0 to 24 from an SSRC; 256: none
  int32_t slot = -1;          // the owner's tile in the channel's presenters list
  bool bss = false;
};

}  // namespace ViE
}  // namespace gn
