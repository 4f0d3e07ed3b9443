// A peer's ICE candidate text into the candidate reader, and the text of
// what it read back through the reader again: the second reading must give
// the same fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/QuietLog.h"
#include "voip/mte/MTERef.h"
#include "voip/mte/p2p/ICECandidate.h"

namespace fuzz_p2p_channel {

using gn::MTE::Ref;
using gn::MTE::P2P::ICECandidate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Ref<ICECandidate> first = Ref<ICECandidate>::adopt(ICECandidate::parse(text));
  Ref<ICECandidate> again = Ref<ICECandidate>::adopt(ICECandidate::parse(first->toString()));
  if (again->type != first->type || again->id != first->id || again->priority != first->priority ||
      again->address != first->address || again->port != first->port)
    std::abort();
  return 0;
}

}  // namespace fuzz_p2p_channel
