// The SIP gateway's frames and notices in one received message.
#include <cstdint>
#include <exception>
#include <string>

#include "libws2sip/ws2sip/FrameParser.h"
#include "libws2sip/ws2sip/Misc.h"
#include "support/QuietLog.h"

namespace fuzz_ws2sip_parser {

// Callbacks that carry text add its length to one running sum, so a chat message with 5 units of
// text and 3 of meta adds 8; the sum carries over from the first parse to the second.
class Listener : public WS2SIP::FrameParserListener {
 public:
  void onHello(const WS2SIP::HelloCmd& h) override { n += h.to.size(); }
  void onWelcome(const WS2SIP::WelcomeCmd& w) override { n += w.gatewayURL.size(); }
  void onInvite(const std::string& s) override { n += s.size(); }
  void onResponse(int32_t, const std::string& s) override { n += s.size(); }
  void onMessage(const std::string& s) override { n += s.size(); }
  void onChatMsg(const WS2SIP::ChatMsg& m) override { n += m.text.size() + m.meta.size(); }
  void onStoped(const std::string& s) override { n += s.size(); }
  void onReplaced() override {}
  void onDTMF(const std::string& s) override { n += s.size(); }
  void onASN(bool) override {}
  size_t n = 0;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  // Declared before the session, so it is destroyed after it and callbacks have a live target
  // throughout.
  Listener listener;
  WS2SIP::Session session(true, listener);
  // One try spans both parses: input that makes the first throw never reaches the second. An
  // exception not derived from std::exception still ends the run.
  try {
    session.parser()->parse(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
    // Twice: the chat parser and the collected text are reused.
    session.parser()->parse(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace fuzz_ws2sip_parser
