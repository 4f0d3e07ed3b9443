// The single-instance lock file's text, as a start that takes the lock reads
// what the owner before it said: its state word and the time it began.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "ipc/UniqueObject.h"
#include "support/QuietLog.h"

namespace fuzz_lock_file_state {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const int64_t startedAt : {int64_t{0}, int64_t{1'000'000'000}, std::numeric_limits<int64_t>::max()})
    (void)IPC::lockTextSaysStoppingAt(text, startedAt);
  return 0;
}

}  // namespace fuzz_lock_file_state
