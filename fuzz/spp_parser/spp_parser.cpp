// The phone service's commands in one received message, read with the
// listener's defaults.
#include <cstdint>
#include <exception>

#include "libws2sip/spp/FrameParser.h"
#include "libws2sip/spp/Misc.h"
#include "support/QuietLog.h"

namespace fuzz_spp_parser {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  SPP::FrameParserListener listener;
  SPP::Session session(true, listener);
  try {
    session.parser()->parse(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace fuzz_spp_parser
