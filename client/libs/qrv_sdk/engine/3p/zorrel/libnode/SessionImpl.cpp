/*
 * Forwards a session's public operations to the parts it owns and keeps the session alive while
 * its work is queued. Calls check their preconditions on the calling thread, then either hand the
 * request to the client or run it on the processor; kDone from a join, leave or stream request
 * means only that it was passed on. Lifetime rests on one atomic count: each queued step holds a
 * reference, and dropping the last one queues the deletion. The started flag pairs start with
 * stop, so a repeated call of either is refused.
 */
#include "libnode/SessionImpl.h"

#include <exception>
#include <future>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include "common/ClientConnection.h"
#include "common/EventLoop.h"
#include "common/Format.h"
#include "common/Logger.h"
#include "libdp/BaseProtocol.h"
#include "libdp/Packets.h"
#include "libnode/Client.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/Limits.h"
#include "libnode/NetworkManager.h"
#include "libnode/Node.h"
#include "libnode/P2PConManager.h"
#include "libnode/PathFinder.h"
#include "libnode/GNStreamImpl.h"
#include "libnode/Stream.h"

namespace DP {

SessionImpl::SessionImpl(std::string name, ASIO::EventLoop& processor)
    : Session(true, true, false),
      m_name(std::move(name)),
      m_processor(processor),
      m_ioTimeOutSec(BaseProtocol::kIOTimeOutSec),
      m_ioTicks(BaseProtocol::kIOTicks) {
  m_client = std::make_unique<Client>(*this);
  m_limits = std::make_unique<Limits>(*this, kLimitSlots);
  m_cnfManager = std::make_unique<CnfManager>(*this);
  m_p2pConManager = std::make_unique<P2PConManager>(*this);
  m_pathFinder = std::make_unique<PathFinder>(*this);
  QRV_LOG(Log::MA1, "DP::Session::Session(%s)", m_name.c_str());
}

SessionImpl::~SessionImpl() {
  // Conferences are closed while the other parts still exist. The parts then go in reverse order
  // of their construction, since each was given a reference to this session.
  if (m_cnfManager) m_cnfManager->closeAll();
  m_pathFinder.reset();
  m_p2pConManager.reset();
  m_cnfManager.reset();
  m_limits.reset();
  m_client.reset();
  QRV_LOG(Log::MA1, "DP::Session::~Session(%s)", m_name.c_str());
}

void SessionImpl::release() {
  // fetch_sub returns the count before the decrement, so a value above 1 means other references
  // remain.
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  // This must not go through post(): its SessionRef would raise the count from 0 to 1 and drop it
  // again, which would queue a second destroy.
  boost::asio::post(m_processor.m_ioService, [this] { destroy(); });
}

void SessionImpl::destroy() {
  // The listener is detached before the members go, so no event can reach it from a session being
  // torn down.
  if (m_client) m_events.detach();
  delete this;
}

void SessionImpl::post(std::function<void()> fn) {
  // The captured ref is not read; its lifetime is what keeps the session from being deleted before
  // fn has run.
  boost::asio::post(m_processor.m_ioService, [ref = SessionRef(*this), fn = std::move(fn)] { fn(); });
}

void SessionImpl::dispatch(std::function<void()> fn) {
  boost::asio::dispatch(m_processor.m_ioService, [ref = SessionRef(*this), fn = std::move(fn)] { fn(); });
}

bool SessionImpl::isStarted() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_started;
}

int SessionImpl::start(IEventListener* listener) {
  {
    // Test and set happen under one lock, so of two concurrent starts just one goes on. The lock
    // is released before the listener and the client are called, which lets them query isStarted()
    // without deadlock.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_started) return kAlready;
    m_started = true;
  }
  // The listener has to be in place before onStart, which dispatch may run right here when the
  // caller is on the processor.
  m_events.setListener(listener);
  dispatch([this] { m_client->onStart(); });
  return kDone;
}

int SessionImpl::stop() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_started) return kNotNow;
    m_started = false;
  }
  LOG_EVT("DP::Session::stop() ...");
  // Detaching comes before the disconnect, so the listener hears nothing of what the disconnect
  // causes.
  m_events.detach();
  disconnect();
  // Posted rather than dispatched: even on the processor's own thread the client and the peer
  // connections are stopped after this call, not inside it.
  post([this] {
    LOG_DBG("DP::SessionImpl[%p]::iosStop()", static_cast<void*>(this));
    m_client->stop();
    m_p2pConManager->stop();
  });
  return kDone;
}

int SessionImpl::connectToServer(const std::string& host, uint32_t port, const char* nodeName,
                                 uint32_t timeout) {
  if (!m_client) return kNotNow;
  return m_client->connectToServer(host, port, nodeName, timeout);
}

int SessionImpl::replaceServerConnection(const std::shared_ptr<ASIO::IOStream>& oldStream,
                                         const std::shared_ptr<ASIO::IOStream>& newStream) {
  if (m_client) m_client->replaceServerConnection(oldStream, newStream);
  return kNotNow;
}

bool SessionImpl::isConnected() { return m_client && m_client->hasServerConnection(); }

int SessionImpl::disconnect() {
  if (!m_client) return kNotNow;
  return m_client->disconnect();
}

uint32_t SessionImpl::getMyNodeId() { return m_client ? m_client->getMyNodeId() : 0; }

RefObj::Ptr SessionImpl::getNodeInfo(uint32_t nodeId) {
  // The node's reference moves into the facade returned below, so the caller can go on using it
  // independently of the path finder's own lookup.
  RefObj::Ptr node = m_pathFinder->findNode(nodeId);
  if (!node) return RefObj::Ptr();
  return RefObj::Ptr::adopt(new NodeInfoImpl(*this, std::move(node)));
}

bool SessionImpl::runOnProcessor(const std::function<bool()>& fn) {
  // On the processor's thread fn must run directly; queuing it and waiting would block the very
  // thread that has to run it.
  if (m_processor.m_ioService.get_executor().running_in_this_thread()) return fn();
  std::promise<bool> done;
  std::future<bool> result = done.get_future();
  // Capturing fn and done by reference works because this frame waits in get() until the value is
  // set. The caller must not hold a lock that work on the processor needs, or both would wait for
  // ever.
  post([&fn, &done] { done.set_value(fn()); });
  return result.get();
}

int SessionImpl::sendData2Node(uint32_t conferenceId, uint32_t nodeId, const void* data, uint32_t size) {
  if (!m_client) return kNotNow;
  RefObj::Ptr conference = m_cnfManager->getConference(conferenceId);
  if (!conference) return kNotFound;
  // The call is synchronous, so data needs to stay valid only until this function returns. A
  // refusal by the conference is reported as kNotNow, the same result as having no client.
  const bool sent = runOnProcessor([&] { return conference.as<Conference>()->sendData2Node(nodeId, data, size); });
  return sent ? kDone : kNotNow;
}

int SessionImpl::sendDCNodeData(uint32_t conferenceId, const char* nodeName, const void* data,
                                uint32_t size) {
  if (!m_client) return kNotNow;
  RefObj::Ptr conference = m_cnfManager->getConference(conferenceId);
  if (!conference) return kNotFound;
  const bool sent = runOnProcessor(
      [&] { return conference.as<Conference>()->sendDCNodeData(nodeName ? nodeName : "", data, size); });
  return sent ? kDone : kNotNow;
}

int SessionImpl::join2Conference(const char* conferenceName) {
  // The connection is checked before anything is passed on; a null name is then treated as an
  // empty one.
  if (!m_client || !m_client->hasServerConnection()) return kNotNow;
  const std::string name = conferenceName ? conferenceName : "";
  LOG_DBG("DProxy::join2Conference(%s) ...", name.c_str());
  m_client->join2Conference(name);
  return kDone;
}

int SessionImpl::cnfLeave(uint32_t conferenceId) {
  if (!m_client) return kNotNow;
  if (!m_cnfManager->getConference(conferenceId)) return kNotFound;
  m_client->cnfLeave(conferenceId);
  return kDone;
}

int SessionImpl::startStream(uint32_t conferenceId, uint32_t streamType, const char* streamName) {
  // The connection test comes first, so a disconnected session answers kNotNow even for an unknown
  // conference.
  if (!isConnected()) return kNotNow;
  if (!m_cnfManager->getConference(conferenceId)) return kNotFound;
  m_client->startStream(conferenceId, streamType, streamName ? streamName : "");
  return kDone;
}

int SessionImpl::stopStream(uint32_t conferenceId, uint32_t streamId) {
  if (!isConnected()) return kNotNow;
  RefObj::Ptr found = m_cnfManager->getStream(conferenceId, streamId);
  if (!found) return kNotFound;
  // Only the publisher may stop a stream. The local stream object is left untouched here; the
  // server is merely told.
  if (!found.as<Stream>()->isOwnStream()) return kNotOwnStream;
  m_client->send2Server(new Packets::StrmStoped(conferenceId, streamId));
  return kDone;
}

GNStream* SessionImpl::getStream(uint32_t conferenceId, uint32_t streamId) {
  if (!isConnected()) return nullptr;
  RefObj::Ptr found = m_cnfManager->getStream(conferenceId, streamId);
  if (!found) {
    LOG_WRN("DP::Stream %u:%u not found", conferenceId, streamId);
    return nullptr;
  }
  // The type is read before found is moved into the facade, which leaves found empty. A stream of
  // another type yields null, and its reference is dropped on return.
  const uint32_t type = found.as<Stream>()->streamType();
  if (type != 2) {
    LOG_PNC("DP::Stream %u:%u is not a Glintor stream (stream type is %u)", conferenceId, streamId, type);
    return nullptr;
  }
  return new GNStreamImpl(*this, std::move(found));
}

std::shared_ptr<ASIO::IOStream> SessionImpl::openConnection(const std::string& host, uint32_t port,
                                                            const std::string& text1,
                                                            const std::string& text2, uint32_t timeout,
                                                            uint32_t mode,
                                                            Protocols::IProtocol* protocol) {
  // The atomic pointer is loaded once, so the test and the call use the same manager. Without a
  // manager, text1, text2 and mode have no effect.
  if (NetworkManager* manager = networkManager())
    return manager->createConnection(host, port, text1, text2, timeout, mode, m_processor, protocol);
  LOG_DBG("Open ClientConnection to %s:%u", host.c_str(), port);
  auto connection = std::make_shared<ASIO::ClientConnection>(m_processor, protocol, "ClientConnection");
  connection->connect(host, port, timeout);
  return connection;
}

std::shared_ptr<ASIO::IOStream> SessionImpl::openConnection(uint32_t ipv4, uint32_t port,
                                                            const std::string& text1,
                                                            const std::string& text2, uint32_t timeout,
                                                            uint32_t mode,
                                                            Protocols::IProtocol* protocol) {
  std::string host;
  // The address is taken with its first octet in the top byte: 0xC0A80001 becomes 192.168.0.1.
  Utils::format(host, "%i.%i.%i.%i", static_cast<int>(ipv4 >> 24), static_cast<int>((ipv4 >> 16) & 0xFF),
                static_cast<int>((ipv4 >> 8) & 0xFF), static_cast<int>(ipv4 & 0xFF));
  return openConnection(host, port, text1, text2, timeout, mode, protocol);
}

uint32_t SessionImpl::getLocalIp(ASIO::IOStream* stream) {
  if (!stream) return 0;
  if (NetworkManager* manager = networkManager()) return manager->getLocalIp(stream);
  // The stream may be a wrapper, so the socket is looked for in its base stream; a base that is
  // not a Connection gives 0.
  auto* connection = dynamic_cast<ASIO::Connection*>(stream->getBaseStream());
  if (!connection) return 0;
  // Address queries can throw, for example on a socket that has closed meanwhile; that is answered
  // like an IPv6 socket, with 0.
  try {
    return connection->isIPv6() ? 0 : connection->getAddressV4();
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace DP
