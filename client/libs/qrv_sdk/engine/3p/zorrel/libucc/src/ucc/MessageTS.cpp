/*
 * Writes a stamp as its two 32-bit halves: 0x100000002 gives "1.2".
 */
#include "ucc/MessageTS.h"

#include "common/Format.h"

namespace UCC {

std::string MessageTS::text() const {
  std::string out;
  Utils::format(out, "%u.%u", high(), low());
  return out;
}

}  // namespace UCC
