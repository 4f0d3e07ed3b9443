// One received XFL message (a numbered frame, an ack or another root
// element) read by a session whose commands are skipped, and its text as
// the log would show it.
#include <cstdint>
#include <exception>

#include "libws2sip/xfl/BaseFrameParser.h"
#include "libws2sip/xfl/BaseFrameWriter.h"
#include "libws2sip/xfl/LogMask.h"
#include "libws2sip/xfl/WSSession.h"
#include "support/QuietLog.h"

namespace fuzz_xfl_frame {

class Session : public XFL::WSSession {
 public:
  Session() : WSSession(true) {
    m_parser = std::make_unique<XFL::BaseFrameParser>(*this);
    m_writer = std::make_unique<XFL::BaseFrameWriter>(*this);
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  Session session;
  // Something queued, so that acks have frames to drop.
  session.writer()->flush();
  session.writer()->flush();
  // The same text as a log line would show it.
  volatile size_t masked = XFL::maskFrameText(reinterpret_cast<const char*>(data), size).size();
  (void)masked;
  try {
    session.parser()->parse(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace fuzz_xfl_frame
