// Whiteboard item records as drawing attendees send them, applied to the
// hosting painter: any record must be applied or refused with an error, and
// the board must stay inside its image.
//
// Input: records back to back, each u8 user (the sender), u16 size
// (little-endian) and size bytes of record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/Exception.h"
#include "libglintor/WhiteBoardPainter.h"
#include "support/QuietLog.h"

namespace fuzz_whiteboard_items {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size > 256 * 1024) return 0;
  RefObj::Ptr host = RefObj::Ptr::adopt(new WhiteBoard::LocalPainter(1, 100, 160, 120, 0xFFFFFFFFu));
  auto* painter = host.as<WhiteBoard::LocalPainter>();
  size_t offset = 0;
  while (offset + 3 <= size) {
    const uint32_t user = data[offset];
    const size_t length = data[offset + 1] | size_t{data[offset + 2]} << 8;
    offset += 3;
    if (length > size - offset) break;
    try {
      painter->onRemoteData(user, data + offset, length);
    } catch (const Exception&) {
    }
    offset += length;
    // The hosting user acts between records too.
    if (user == 100) painter->undo();
    if (user == 101) painter->clearAll();
  }
  WhiteBoard::State state;
  while (painter->takeDirtyUser(state) != 0) {
  }
  painter->findNearest(80, 60, 0, 1000000);
  if (painter->copyImage().size() != 160u * 120u) std::abort();
  return 0;
}

}  // namespace fuzz_whiteboard_items
