// The protocol object of one connection to the phone service: a WebSocket
// carrying the numbered frames, which sends the upgrade once the stream is
// up, recognises a refused resumption (HTTP 404), and reports the
// connection's end and errors to the connector and the client.
//
// Threads: the library's processor only.
#pragma once

#include <functional>
#include <string>

#include "common/RefObj.h"
#include "libws2sip/xfl/WSProtocol.h"

namespace SPC {

class NetClient;

class Protocol : public XFL::WSProtocol {
 public:
  static constexpr uint32_t kInitialBuffer = 1400;
  static constexpr uint32_t kMaxBuffer = 32768;

  // path: the request target; host: host, or host:port when the URL names one.
  Protocol(NetClient* netClient, std::string path, std::string host);

  ~Protocol() override;

  // The connector lets this connection go: nothing reaches it any more.
  void forget();
  // Called once the connection has ended (the peer answered our close, the
  // stream failed or went away), at once when it already has; on the
  // library's processor, or where the protocol is destroyed. With a
  // deadline, a peer that has not answered within deadlineMs has the
  // stream closed on it, and done is not called.
  void whenEnded(std::function<void()> done, uint32_t deadlineMs = 0);

  void onConnected(ASIO::IOStream* stream) override;
  void verifyHandshakeResponse(const char* text, uint32_t length) override;
  void onHandShakeCompleted() override;
  // A frame's commands reach the client as one hand-over.
  void onFrame(uint32_t opcode, const uint8_t* data, uint32_t length) override;
  bool onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) override;
  void onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) override;
  void onDisconnected(ASIO::IOStream* stream) override;

  bool sessionNotFound() const { return m_sessionNotFound; }
  NetClient* netClient() const { return m_netClient; }

 private:
  NetClient* m_netClient;
  std::string m_path;
  std::string m_host;
  void ended();

  bool m_sessionNotFound = false;
  std::function<void()> m_whenEnded;
  bool m_ended = false;
  // An ASIO::Timer while a deadline runs.
  RefObj::Ptr m_deadline;
};

}  // namespace SPC
