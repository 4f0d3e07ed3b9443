// The gateway's correct answer to the WebSocket upgrade a client wrote on a
// fake stream: the fuzz input itself cannot carry it, since the client's key
// is random.
#pragma once

#include <string>

#include "common/EventLoop.h"
#include "qrv_test/StreamFakes.h"
#include "libws2sip/protocols/WebSocket.h"

namespace Fuzz {

// Feeds the 101 answer for the key of the request in lower.written; nothing
// when no request has been written.
inline void answerUpgrade(qrv_test::FakeStream& lower, ASIO::EventLoop& loop) {
  const std::string& w = lower.written;
  const size_t at = w.find("Sec-WebSocket-Key: ");
  if (at == std::string::npos) return;
  const size_t from = at + 19;
  const std::string key = w.substr(from, w.find("\r\n", from) - from);
  qrv_test::feed(lower, loop,
                 "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                     Protocols::webSocketAccept(key) + "\r\n\r\n");
}

}  // namespace Fuzz
