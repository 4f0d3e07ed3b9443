// What a data-protocol server sends, played into the client-server protocol
// of a started session as the server connection's stream delivers it: the
// protocol asks for a header, then for the rest of the packet, and is called
// once all of it has arrived. The session answers (its Hello, Pongs) into the
// stream and raises its events to a listener that ignores them.
//
// Input: the server's bytes, usually beginning with Ready and Welcome.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/EventLoop.h"
#include "libdp/tests/DPTestSupport.h"
#include "libnode/CSProtocol.h"
#include "libnode/Client.h"
#include "libnode/IEventListener.h"
#include "libnode/Session.h"
#include "libnode/SessionImpl.h"
#include "support/QuietLog.h"

namespace fuzz_dp_packets {

class QuietListener : public DP::IEventListener {
 public:
  void detstroyEventListener() override {}
  void onSrvConnectionChanged(uint32_t) override {}
  void onCnfJoined(uint32_t) override {}
  void onCnfKicked(uint32_t) override {}
  void onCnfDeclined(const char*, const char*) override {}
  void onAddNewNode(uint32_t, uint32_t) override {}
  void onGetNodeInfo(uint32_t, uint32_t) override {}
  void onNodeLeave(uint32_t, uint32_t) override {}
  void onNodeData(uint32_t, RefObj::Ptr&) override {}
  void onDCNodeData(const Utils::StrRef&, const void*, uint32_t) override {}
  void onStrmStarted(uint32_t, uint32_t) override {}
  void onStrmJoined(uint32_t, uint32_t) override {}
  void onStrmData(uint32_t, uint32_t) override {}
  void onStrmRData(uint32_t, uint32_t) override {}
  void onStrmStoped(uint32_t, uint32_t) override {}
  void onStrmDeclined(uint32_t, const char*, const char*) override {}
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  dp_test::createStaticObjects();
  ASIO::EventLoop loop;
  QuietListener listener;
  DP::Session* session = DP::getSession("dp://fuzz/", &loop, nullptr);
  auto& impl = static_cast<DP::SessionImpl&>(*session);
  session->start(&listener);
  while (loop.poll(true)) {
  }

  auto stream = std::make_shared<dp_test::PacketStream>(loop, new DP::CSProtocol(impl));
  // The stream becomes the session's server connection, as a connect makes it.
  impl.client().iosReplaceServerConnection(nullptr, stream);
  stream->onConnected();
  stream->feed(data, size);

  // Closed while the listener still hears it, so that no event waits for
  // a listener that is gone.
  stream->close();
  stream.reset();
  session->stop();
  DP::releaseSession(session, true);
  while (loop.poll(true)) {
  }
  return 0;
}

}  // namespace fuzz_dp_packets
