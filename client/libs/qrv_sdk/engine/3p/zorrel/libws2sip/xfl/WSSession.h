// A numbered-frame session over WebSocket. In the client role its frames are
// masked and explicit acknowledgements go out only on request; in the
// answering role frames are unmasked and every received ack is answered.
#pragma once

#include "libws2sip/xfl/BaseSession.h"

namespace XFL {

class WSSession : public BaseSession {
 public:
  explicit WSSession(bool clientRole) : m_clientRole(clientRole) {}

  OutFrame* makeOutFrame(const char* data, uint32_t length, uint32_t id) override;
  void onAck(uint32_t id) override;

  // Sends "<ack lrfId=.../>" with the last input id straight to the stream
  // (not numbered, not queued) when attached.
  void sendAck();
  bool isClientRole() const { return m_clientRole; }

 private:
  void sendAckFrame();

  const bool m_clientRole;
};

}  // namespace XFL
