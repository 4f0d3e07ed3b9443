// The protocol on a session's connection to its data-protocol server:
// answers the server's Ready with the Hello, takes the Welcome as the start of
// the session and turns the server's other control packets into calls on the
// session's parts.
//
// Threads: the session's processor. The stream owns the protocol; the
// protocol holds one reference on its session for its whole life.
#pragma once

#include "libdp/ControlProtocol.h"

namespace DP {

class SessionImpl;

class CSProtocol : public ControlProtocol {
 public:
  explicit CSProtocol(SessionImpl& session);
  ~CSProtocol() override;

  // Reads only while the session is started.
  void onConnected(ASIO::IOStream* stream) override;
  void onDisconnected(ASIO::IOStream* stream) override;
  void applyPacket(Packets::BasePacket* packet) override;

  bool helloSent() const { return m_helloSent; }

 private:
  void onReady();
  void onWelcome(const Packets::BasePacket& packet);
  void onHelloDeclined(const Packets::BasePacket& packet);
  void onCnfJoined(const Packets::BasePacket& packet);
  void onCnfDeclined(const Packets::BasePacket& packet);
  void onNodeInfo(const Packets::BasePacket& packet);
  void onCnfLeave(const Packets::BasePacket& packet);
  void onCnfKicked(const Packets::BasePacket& packet);
  void onStrmStarted(const Packets::BasePacket& packet);
  void onStrmInfo(const Packets::BasePacket& packet);
  void onStrmJoined(const Packets::BasePacket& packet);
  void onStrmStoped(const Packets::BasePacket& packet);
  void onStrmDeclined(const Packets::BasePacket& packet);
  void onN2NInfo(const Packets::BasePacket& packet);

  SessionImpl& m_session;
  bool m_helloSent = false;
};

}  // namespace DP
