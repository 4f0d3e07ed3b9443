// The WebSocket protocol that carries a numbered-frame session: text frames
// go to the session's parser. The owner assigns the session; the session
// outlives the protocol and each of its connections.
#pragma once

#include "libws2sip/protocols/WebSocket.h"

namespace XFL {

class BaseSession;

class WSProtocol : public Protocols::WEBSocket {
 public:
  WSProtocol(uint32_t initialBufferSize, uint32_t maxBufferSize)
      : WEBSocket(initialBufferSize, maxBufferSize) {}

  void onHandShakeCompleted() override;
  void onFrame(uint32_t opcode, const uint8_t* data, uint32_t length) override;
  void onDisconnected(ASIO::IOStream* stream) override;
  // The peer closed with 1001 (going away).
  virtual void onPeerLeft() {}

  void setSession(BaseSession* session) { m_session = session; }
  BaseSession* session() const { return m_session; }

 private:
  BaseSession* m_session = nullptr;
};

}  // namespace XFL
