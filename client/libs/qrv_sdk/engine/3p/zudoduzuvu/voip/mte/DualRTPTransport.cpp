/*
 * Routes one media stream over two transports: the adapter picks a target for each packet, while
 * commands on the event loop change that choice. The constructor builds the bridge, then the
 * optional peer part, then the adapter that points into both, and teardown runs in the reverse
 * order. A null bridge marks an object without parts, so commands check for closure first and for
 * the peer part second. Attaching to the filter plug-in is posted to the service loop, separately
 * from the transport's own loop.
 */
#include "voip/mte/DualRTPTransport.h"

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "voip/mte/MTEDebugPlugin.h"
#include "voip/mte/RTFilterPlugin.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/mte/p2p/DirectRTPTransport.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn::MTE {

namespace {

// Gives null without a session, for a media other than 1 or 8, or when the session's plug-in is of
// another type; callers must accept null.
RTFilterPlugin* pluginFor(const std::shared_ptr<VoIPSession>& session, int32_t media) {
  if (!session) return nullptr;
  if (media != 1 && media != 8) {
    LOG_PNC("No MTE::RT filter plugin for media %i", media);
    return nullptr;
  }
  return dynamic_cast<RTFilterPlugin*>(session->rtFilter().plugin(media));
}

}  // namespace

// The target is looked up again for each packet, so a path switch takes effect with the next send
// and needs no lock.
bool DualRTPTransport::WEBRTCTransport::SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) {
  return target()->SendRtp(packet, length, options);
}

bool DualRTPTransport::WEBRTCTransport::SendRtcp(const uint8_t* packet, size_t length) {
  return target()->SendRtcp(packet, length);
}

DualRTPTransport::DualRTPTransport() = default;

DualRTPTransport::DualRTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session,
                                   RTPAgent* b2pAgent, RTPAgent* p2pAgent, int32_t media)
    : m_eventLoop(eventLoop) {
  LOG_MA1("MTE::DualRTPTransport[%p]::DualRTPTransport(media: %i, b2pAgent: %p, p2pAgent: %p)",
          static_cast<void*>(this), media, static_cast<void*>(b2pAgent), static_cast<void*>(p2pAgent));
  m_bridge = makeRef<P2B::BridgeRTPTransport>(eventLoop, session, b2pAgent, media);
  if (p2pAgent) {
    m_p2p = makeRef<P2P::DirectRTPTransport>(eventLoop, session, p2pAgent, media);
    m_bridge->setPeerStats(m_p2p->statsRef());
  }
  // The adapter keeps raw pointers into both parts. They must therefore exist before it and
  // outlive it.
  m_webrtcTransport = std::make_unique<WEBRTCTransport>(this, m_bridge->webrtcTransport(),
                                                        m_p2p ? m_p2p->webrtcTransport() : nullptr);
  MTEDebugPlugin::instance().addDualTransport(this);
}

DualRTPTransport::~DualRTPTransport() {
  if (!m_bridge) return;
  LOG_MA1("MTE::DualRTPTransport[%p]::~DualRTPTransport()", static_cast<void*>(this));
  MTEDebugPlugin::instance().removeDualTransport(this);
  // The adapter goes first because it points into the two parts released after it.
  m_webrtcTransport.reset();
  m_p2p.reset();
  m_bridge.reset();
}

bool DualRTPTransport::isClosed() const { return !m_bridge || m_bridge->isClosed(); }

void DualRTPTransport::attachToPlugin(bool attach) {
  // The plug-in lives on the VoIP service's loop; the attachment goes there.
  if (!m_p2p) return;
  RTFilterPlugin* plugin = pluginFor(m_p2p->session(), m_p2p->media());
  ASIO::EventLoop* serviceLoop = VoIPService::instance().loop();
  if (!plugin || !serviceLoop) return;
  // The plug-in is a raw pointer owned through the session, so the posted task must carry the
  // session with it.
  std::shared_ptr<VoIPSession> session = m_p2p->session();  // keeps the plug-in alive
  if (attach) {
    // A weak reference lets the transport die before the task runs; the attachment is then
    // skipped.
    std::weak_ptr<DualRTPTransport> weak = weak_from_this();
    serviceLoop->post([plugin, session, weak] {
      if (auto self = weak.lock()) plugin->attachTransport(self);
    });
  } else {
    // The transport may be gone when this runs, so its bare address is passed; detachTransport
    // only compares and logs it, never dereferences it.
    serviceLoop->post([plugin, session, self = this] { plugin->detachTransport(self); });
  }
}

void DualRTPTransport::close() {
  if (!m_bridge) return;
  MTEDebugPlugin::instance().removeDualTransport(this);
  m_bridge->close();
  if (m_p2p) {
    m_p2p->close();
    attachToPlugin(false);
  }
}

void DualRTPTransport::startP2P() {
  if (isClosed()) {
    LOG_WRN("MTE:: DualRTPTransport[%p] ignore startP2P for closed transport", static_cast<void*>(this));
  } else if (!m_p2p) {
    LOG_PNC("MTE::DualRTPTransport[%p] not have a P2P transport", static_cast<void*>(this));
  } else if (m_p2p->started()) {
    LOG_PNC("MTE::DualRTPTransport[%p] P2P transport already started", static_cast<void*>(this));
  } else {
    // The plug-in argument may be null here, for example when the session has gone.
    m_p2p->startP2P(pluginFor(m_p2p->session(), m_p2p->media()));
  }
}

void DualRTPTransport::stopP2P() {
  if (isClosed()) {
    LOG_WRN("MTE:: DualRTPTransport[%p] ignore stopP2P for closed transport", static_cast<void*>(this));
    return;
  }
  if (!m_p2p) return;
  // Outgoing media moves to the bridge before the peer part stops, so new packets no longer pick a
  // path that is shutting down. This happens even when the peer part was not started.
  m_bridge->setSelected(true);
  m_p2p->setSelected(false);
  m_webrtcTransport->setUseP2P(false);
  if (m_p2p->started())
    m_p2p->stopP2P();
  else
    LOG_DBG("MTE:: DualRTPTransport[%p] P2P transport already stoped", static_cast<void*>(this));
}

void DualRTPTransport::selectP2P(bool use) {
  if (isClosed()) {
    LOG_WRN("MTE:: DualRTPTransport[%p] ignore selectP2P for closed transport", static_cast<void*>(this));
    return;
  }
  if (!m_p2p) return;
  // The two selected flags are kept opposite and in step with the adapter: use = true gives bridge
  // false, peer true, and packets go to the peer part.
  m_bridge->setSelected(!use);
  m_p2p->setSelected(use);
  m_webrtcTransport->setUseP2P(use);
}

void DualRTPTransport::setPeerInfo(uint32_t peerId, const std::string& text) {
  (void)peerId;
  if (isClosed())
    LOG_WRN("MTE:: DualRTPTransport[%p] ignore peer info for closed transport", static_cast<void*>(this));
  else if (m_p2p)
    m_p2p->setPeerInfo(text);
  else
    LOG_PNC("MTE:: DualRTPTransport[%p] not have P2P part", static_cast<void*>(this));
}

void DualRTPTransport::addPeerICE(const std::string& text) {
  if (isClosed())
    LOG_WRN("MTE:: DualRTPTransport[%p] ignore peer ice for closed transport", static_cast<void*>(this));
  else if (m_p2p)
    m_p2p->addRemoteCandidate(text);
  else
    LOG_PNC("MTE:: DualRTPTransport[%p] not have P2P part", static_cast<void*>(this));
}

void DualRTPTransport::setEncryption(const std::shared_ptr<MediaEncryption>& encryption) {
  if (m_bridge) m_bridge->setEncryption(encryption);
}

void DualRTPTransport::setDestination(const std::string& address, uint16_t port) {
  if (m_bridge) m_bridge->setDST(address, port);
}

// Returns false on an object made without parts, as it has no adapter.
bool DualRTPTransport::sendRTP(const uint8_t* packet, size_t length) {
  return m_webrtcTransport && m_webrtcTransport->SendRtp(packet, length, PacketOptions());
}

}  // namespace gn::MTE
