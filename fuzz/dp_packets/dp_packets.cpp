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
#include "support/QuietNodeListener.h"

namespace fuzz_dp_packets {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  dp_test::createStaticObjects();
  ASIO::EventLoop loop;
  Fuzz::QuietNodeListener listener;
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
