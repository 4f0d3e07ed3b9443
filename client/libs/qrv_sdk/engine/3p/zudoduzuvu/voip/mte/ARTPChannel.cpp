/*
 * Two rules compare a channel with the best so far: whether it takes over, and whether it keeps
 * running.
 */
#include "voip/mte/ARTPChannel.h"

namespace gn::MTE {

bool ARTPChannel::isBetterThan(const ARTPChannel* best) const {
  if (!established()) return false;
  return !best || !best->established() || best->type() < type();
}

bool ARTPChannel::shouldRun(const ARTPChannel* best) const {
  // With 60000 established, an 80000 channel keeps running and a 40000 one does not.
  return !best || !best->established() || best == this || best->type() < type();
}

}  // namespace gn::MTE
