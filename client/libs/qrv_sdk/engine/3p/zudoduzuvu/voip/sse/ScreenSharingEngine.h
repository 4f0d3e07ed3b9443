// The screen-sharing engine of one session, as the VoIP client drives it.
// The engine proper arrives with screen sharing; until then the client gets
// the kind the installed factory makes, and without one an engine that
// cannot start (onStart answers false).
//
// Threads: the VoIP service's loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace gn {

class VoIPSession;

class ScreenSharingEngine {
 public:
  class Agent {
   public:
    virtual ~Agent() = default;
  };
  using Endpoint = boost::asio::ip::tcp::endpoint;
  using Factory = std::function<std::shared_ptr<ScreenSharingEngine>(std::shared_ptr<VoIPSession>)>;

  explicit ScreenSharingEngine(std::shared_ptr<VoIPSession> session) : m_session(std::move(session)) {}
  virtual ~ScreenSharingEngine() = default;

  static std::shared_ptr<ScreenSharingEngine> make(std::shared_ptr<VoIPSession> session);
  static void setFactory(Factory factory);

  virtual void setAgent(Agent* agent, int32_t value) {
    m_agent = agent;
    m_agentValue = value;
  }
  Agent* agent() const { return m_agent; }
  int32_t agentValue() const { return m_agentValue; }

  // Bytes carried by the engine's data-protocol connections since it started.
  struct TransportStats {
    uint64_t sentBytes = 0;
    uint64_t receivedBytes = 0;
  };
  virtual TransportStats getTransportStats() const { return {}; }
  virtual void stop() {}
  virtual void onEndpointChanged(const Endpoint& data, const Endpoint& internal,
                                 const std::string& fingerprint, const std::string& name) {
    (void)data, (void)internal, (void)fingerprint, (void)name;
  }
  // False when screen sharing cannot start.
  virtual bool onStart(uint32_t ownId, const Endpoint& data, const Endpoint& internal,
                       const std::string& fingerprint, const std::string& name) {
    (void)ownId, (void)data, (void)internal, (void)fingerprint, (void)name;
    return false;
  }
  virtual void onBroadcasterChanged(uint32_t participantId, int64_t subconference) {
    (void)participantId, (void)subconference;
  }

 protected:
  std::shared_ptr<VoIPSession> m_session;

 private:
  Agent* m_agent = nullptr;
  int32_t m_agentValue = 0;
};

}  // namespace gn
