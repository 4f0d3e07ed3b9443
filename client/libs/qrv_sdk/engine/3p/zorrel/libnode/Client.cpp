/*
 * Runs the session's link to its server. A request made on a caller's thread hands its work to the
 * session, where the matching step checks the link and sends a packet. Packets for the server go
 * through send2Server, which owns them from then on. m_server decides what counts as the current
 * connection: notices from a stream it does not hold are ignored. Closing clears that pointer and
 * the identity together, then closes the conferences and raises the event.
 */
#include "libnode/Client.h"

#include <exception>

#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/IOStream.h"
#include "common/IProtocol.h"
#include "common/Logger.h"
#include "libdp/BaseProtocol.h"
#include "libdp/Packets.h"
#include "libnode/CSProtocol.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/IEventListener.h"
#include "libnode/LibNodeDbg.h"
#include "libnode/NetworkManager.h"
#include "libnode/P2PListener.h"
#include "libnode/PathFinder.h"
#include "libnode/SessionImpl.h"

namespace DP {

Client::Client(SessionImpl& session) : m_session(session) {
  QRV_LOG(Log::MA1, "DP::Client[%p]::Client()", static_cast<void*>(this));
}

Client::~Client() = default;

// Returns a counted copy, so the stream stays alive for the caller even if another turn replaces
// or drops m_server after the lock is released.
std::shared_ptr<ASIO::IOStream> Client::server() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_server;
}

bool Client::hasServerConnection() const { return server() != nullptr; }

uint32_t Client::getMyNodeId() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_myNodeId;
}

uint32_t Client::getMyKey() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_myKey;
}

// Null when the stream has no protocol or one of another kind, so callers test the result before
// use.
BaseProtocol* Client::protocolOf(ASIO::IOStream& stream) {
  return dynamic_cast<BaseProtocol*>(stream.getProtocol());
}

int Client::connectToServer(const std::string& host, uint32_t port, const char* nodeName,
                            uint32_t timeout) {
  if (hasServerConnection()) return kAlready;
  m_nodeName = nodeName ? nodeName : kDefaultNodeName;
  LOG_DBG("DProxy::connectToServer ...");
  // Raised on the caller's thread before the post, so a listener sees kRequested ahead of
  // kConnecting.
  m_session.events().onSrvConnectionChanged(IEventListener::kRequested);
  // host is captured by value because the caller's string may be gone when the step runs.
  m_session.post([this, host, port, timeout] { doConnectToServer(host, port, timeout); });
  return kDone;
}

void Client::doConnectToServer(const std::string& host, uint32_t port, uint32_t timeout) {
  // Checked again because another connect may have run since the post. The existing connection is
  // kept and this attempt ends in an exception.
  if (hasServerConnection()) Exception::raise("Server connection object already exist");
  LOG_DBG("DProxy::doConnectToServer %s:%i ...", host.c_str(), static_cast<int>(port));
  if (!m_session.isStarted()) return;
  auto* protocol = new CSProtocol(m_session);
  std::shared_ptr<ASIO::IOStream> stream =
      m_session.openConnection(host, port, "", "", timeout, NetworkManager::kServer, protocol);
  {
    // The lock covers only the assignment. The event below is raised without it, so a listener may
    // call getMyNodeId or hasServerConnection, which take the same non-recursive mutex.
    std::lock_guard<std::mutex> guard(m_lock);
    m_server = stream;
  }
  m_session.events().onSrvConnectionChanged(IEventListener::kConnecting);
}

int Client::disconnect() {
  // The connection is looked up when the lambda runs, so it closes whichever one is current then
  // and does nothing when there is none.
  m_session.dispatch([this] {
    if (std::shared_ptr<ASIO::IOStream> stream = server()) closeServerConnection(stream);
  });
  return kDone;
}

void Client::closeServerConnection(const std::shared_ptr<ASIO::IOStream>& stream) {
  BaseProtocol* protocol = protocolOf(*stream);
  if (stream->isConnected() && protocol && Packets::Bye::instance())
    protocol->sendBye();
  else
    stream->close();
  // Called at once on both paths, without waiting for the stream to finish. A later close notice
  // for the same stream no longer matches m_server and returns early, so kClosed is raised once
  // per connection.
  onServerConnectionClosed(stream.get());
}

void Client::replaceServerConnection(const std::shared_ptr<ASIO::IOStream>& oldStream,
                                     const std::shared_ptr<ASIO::IOStream>& newStream) {
  m_session.post([this, oldStream, newStream] { iosReplaceServerConnection(oldStream, newStream); });
}

void Client::iosReplaceServerConnection(const std::shared_ptr<ASIO::IOStream>& oldStream,
                                        const std::shared_ptr<ASIO::IOStream>& newStream) {
  // Declared outside the locked block so that the old stream's reference is given up after m_lock
  // is released; a destructor run from here cannot meet the held mutex.
  std::shared_ptr<ASIO::IOStream> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Swaps only if the expected stream is still current. If the connection was closed meanwhile,
    // m_server is null and newStream is not installed. The node id and key are left as they are by
    // a swap.
    if (m_server != oldStream) {
      LOG_PNC("DProxy::iosReplaceServerConnection failed. Current connection is %p but try replace %p",
              static_cast<void*>(m_server.get()), static_cast<void*>(oldStream.get()));
      return;
    }
    dropped = std::exchange(m_server, newStream);
  }
}

void Client::join2Conference(const std::string& conferenceName) {
  m_session.post([this, conferenceName] { doJoin2Conference(conferenceName); });
}

void Client::doJoin2Conference(const std::string& conferenceName) {
  std::shared_ptr<ASIO::IOStream> stream = server();
  if (!stream || !stream->isConnected()) {
    LOG_PNC("DProxy::doJoin2Conference(%s) - srvConnection not exists or not connected!",
            conferenceName.c_str());
    return;
  }
  LOG_DBG("DProxy::doJoin2Conference() ....");
  send2Server(new Packets::CnfJoin(conferenceName.c_str()));
}

void Client::cnfLeave(uint32_t conferenceId) {
  m_session.post([this, conferenceId] { doCnfLeave(conferenceId); });
}

// Only tells the server. The local conference stays in CnfManager until closeConference or
// closeAll takes it out.
void Client::doCnfLeave(uint32_t conferenceId) {
  std::shared_ptr<ASIO::IOStream> stream = server();
  if (!stream || !stream->isConnected()) {
    LOG_FLT("DProxy::doCnfLeave() - not connected to server.");
    return;
  }
  send2Server(new Packets::CnfLeave(conferenceId, getMyNodeId()));
}

void Client::startStream(uint32_t conferenceId, uint32_t streamType, const std::string& streamName) {
  m_session.post([this, conferenceId, streamType, streamName] {
    doStartStream(conferenceId, streamType, streamName);
  });
}

void Client::doStartStream(uint32_t conferenceId, uint32_t streamType, const std::string& streamName) {
  // The counted reference keeps the conference alive through the call, which comes back to
  // send2Server with a StrmStart packet.
  RefObj::Ptr conference = m_session.cnfManager().getConference(conferenceId);
  if (!conference) {
    LOG_PNC("DProxy::doStartStream(%u, %s) - conference not found", conferenceId, streamName.c_str());
    return;
  }
  conference.as<Conference>()->startStream(streamType, streamName.c_str());
}

void Client::stopStream(uint32_t conferenceId, uint32_t streamId) {
  m_session.post([this, conferenceId, streamId] {
    send2Server(new Packets::StrmStoped(conferenceId, streamId));
  });
}

// The caller must not touch the packet after this call, whatever it returns: it is either handed
// to the protocol or released here. The type is logged before the release because the packet may
// not outlive it.
bool Client::send2Server(Packets::BasePacket* packet) {
  std::shared_ptr<ASIO::IOStream> stream = server();
  BaseProtocol* protocol = stream ? protocolOf(*stream) : nullptr;
  if (!m_session.isStarted() || !stream || !stream->isConnected() || !protocol) {
    LOG_FLT("DProxy::send2Server(0x%04X) - connection not ready, packet droped", packet->type());
    packet->release();
    return false;
  }
  protocol->send(packet);
  return true;
}

void Client::setIdentity(uint32_t nodeId, uint32_t key, uint32_t netId) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_myNodeId = nodeId;
    m_myKey = key;
  }
  // Set without the lock, and getMyNetId reads it without one, so both belong on the processor.
  m_myNetId = netId;
}

void Client::onConnectionReady(ASIO::IOStream* stream) {
  std::shared_ptr<ASIO::IOStream> current = server();
  // A late notice from a stream that was replaced or closed must not report the current link as
  // ready.
  if (stream != current.get()) {
    LOG_WRN("DProxy::onConnectionReady(%p) but current connection is %p", static_cast<void*>(stream),
            static_cast<void*>(current.get()));
    return;
  }
  m_session.events().onSrvConnectionChanged(IEventListener::kReady);
}

void Client::onServerConnectionClosed(ASIO::IOStream* stream) {
  std::shared_ptr<ASIO::IOStream> closed;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Filters out null and streams already closed or replaced. The identity is cleared in the same
    // locked section as the pointer, so a thread that sees the connection gone does not then read
    // the old node id.
    if (!stream || stream != m_server.get()) return;
    m_myNodeId = 0;
    m_myKey = 0;
    closed = std::move(m_server);
    m_server.reset();
  }
  // The stream may be inside one of its own callbacks: let it go from a later
  // turn of the loop.
  m_session.processor().post([closed] {});
  // By now server() is null, so anything the closing streams pass to send2Server is dropped.
  // kClosed comes last, when the conferences are already gone from the manager.
  m_session.cnfManager().closeAll();
  m_session.events().onSrvConnectionChanged(IEventListener::kClosed);
}

void Client::onStart() {
  try {
    if (m_session.allowP2P() && m_session.openP2PPort()) {
      m_p2pListener = std::make_shared<P2PListener>(m_session);
      m_p2pListener->start();
    } else {
      LOG_INF("DProxy::onStart() - don't open P2P port");
    }
    // The old object is destroyed before the new one is built; the assignment alone would have
    // both alive for a moment.
    m_debug.reset();
    m_debug = std::make_unique<LibNodeDbg>(m_session);
  } catch (const std::exception& e) {
    // A failure here does not stop the session: it goes on without a listener, and the port below
    // becomes 0.
    LOG_FLT("DProxy::onStart() - Can't init P2P port: %s.", e.what());
    m_p2pListener.reset();
  }
  m_p2pPort = m_p2pListener ? m_p2pListener->getLocalPort() : 0;
  if (m_p2pPort != 0) LOG_DBG("Bind P2PListener on %u port", m_p2pPort);
}

// The order matters: conferences close before the path finder disconnects, so streams end while
// the node links are still there. closeServerConnection already closes the conferences; the
// closeAll below covers a session that has no server connection.
void Client::stop() {
  if (std::shared_ptr<ASIO::IOStream> stream = server()) closeServerConnection(stream);
  if (m_p2pListener) {
    m_p2pListener->stop();
    m_p2pListener.reset();
  }
  m_debug.reset();
  m_session.cnfManager().closeAll();
  m_session.pathFinder().disconnectAll();
}

}  // namespace DP
