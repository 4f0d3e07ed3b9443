// The private sound server of the benches that run two programs: each
// program's microphone and speakers on sinks of their own.
#pragma once

#include <vector>

#include "qrv_test/PulseDaemon.h"

namespace qrv_bench {

// A's and B's microphones are remap sources over "a_in" and "b_in"; a
// stray stream lands on the default, "spare".
inline std::vector<qrv_test::PulseDaemon::Sink> twoProgramSinks() {
  return {{"spare", "Spare"}, {"a_in", "AIn"}, {"a_out", "AOut"}, {"b_in", "BIn"}, {"b_out", "BOut"}};
}

}  // namespace qrv_bench
