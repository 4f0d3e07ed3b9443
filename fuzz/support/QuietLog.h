// Log lines of a fuzz run: every level stays on, so that the readers format
// their messages from hostile input as they do in the client, but the lines
// are dropped instead of flooding the fuzzer's output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/LogHandler.h"
#include "common/Logger.h"

namespace Fuzz {

class DiscardSink : public Log::Handler {
 public:
  DiscardSink() : Handler("fuzz discard") { setMask(0xFFFFFFFFu); }
  void write(uint32_t, const char*, int, const char*, size_t) override {}
};

// Call at the start of every input; the sink is added once per process.
inline void quietLog() {
  static const bool added = [] {
    Log::Logger::instance()->addHandler(new DiscardSink);
    return true;
  }();
  (void)added;
}

}  // namespace Fuzz
