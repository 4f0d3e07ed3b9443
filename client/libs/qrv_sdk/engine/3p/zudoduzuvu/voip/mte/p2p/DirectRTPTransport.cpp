#include "voip/mte/p2p/DirectRTPTransport.h"

#include "common/Logger.h"
#include "voip/mte/MTEDebugPlugin.h"
#include "voip/mte/RTPAgent.h"

namespace gn::MTE::P2P {

namespace {
constexpr uint32_t kTickMs = 250;
}

DirectRTPTransport::DirectRTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session,
                                       RTPAgent* agent, int32_t media)
    : ARTPTransport(eventLoop, std::move(session), agent, media, P2P) {
  LOG_DBG("MTE::P2P:: DirectRTPTransport[%p] create transport for media %i", static_cast<void*>(this), media);
}

void DirectRTPTransport::startP2P(RTFilterPlugin* plugin) {
  m_started = true;
  m_plugin = plugin;
  setState(PROBE);
  MTEDebugPlugin::instance().addP2PTransport(this);
  startTick(kTickMs);
  selectActiveChannel(false);
  if (RTPAgent* a = agent()) a->onP2PStarted();
}

void DirectRTPTransport::stopP2P() {
  m_started = false;
  if (RTPAgent* a = agent()) a->onP2PStopped();
  setState(OFF);
  m_plugin = nullptr;
  MTEDebugPlugin::instance().removeP2PTransport(this);
  setActiveChannel(nullptr);
  stats().activeChannelType = 0;
  stopTick();
  for (auto& channel : channels())
    if (channel->started()) channel->stop();
}

void DirectRTPTransport::setPeerInfo(const std::string& text) {
  LOG_WRN("MTE::P2P::DirectRTPTransport[%p] ignore peer info of %zu bytes", static_cast<void*>(this), text.size());
}

void DirectRTPTransport::addRemoteCandidate(const std::string& text) {
  LOG_WRN("MTE::P2P::DirectRTPTransport[%p] ICE candidate [%s] not accepted", static_cast<void*>(this), text.c_str());
}

void DirectRTPTransport::selectActiveChannel(bool quiet) {
  if (m_started) ARTPTransport::selectActiveChannel(quiet);
}

void DirectRTPTransport::close() {
  ARTPTransport::close();
  MTEDebugPlugin::instance().removeP2PTransport(this);
}

}  // namespace gn::MTE::P2P
