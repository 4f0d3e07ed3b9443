// The transport (type 2, "P2P") that carries one media stream straight to
// the other party of a two-party call. This is its core: started and
// stopped by the dual transport, selecting only while started. Its LAN and
// STUN channels, the peer info, the candidates and the SRTP keys it makes
// come with the peer-to-peer media path.
//
// Threads: the event loop (see ARTPTransport).
#pragma once

#include <string>

#include "voip/mte/ARTPTransport.h"

namespace gn::MTE {
class RTFilterPlugin;
}

namespace gn::MTE::P2P {

class DirectRTPTransport : public ARTPTransport {
 public:
  DirectRTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session, RTPAgent* agent,
                     int32_t media);

  void startP2P(RTFilterPlugin* plugin);
  void stopP2P();
  void setPeerInfo(const std::string& text);
  void addRemoteCandidate(const std::string& text);
  bool started() const { return m_started; }

  void selectActiveChannel(bool quiet) override;
  void close() override;

 private:
  bool m_started = false;
  RTFilterPlugin* m_plugin = nullptr;  // kept while started
};

}  // namespace gn::MTE::P2P
