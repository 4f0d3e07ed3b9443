#include "libglintor/GlintorClient.h"

#include <cstdlib>
#include <string>

#include "common/ClientConnection.h"
#include "common/Clock.h"
#include "common/Connection.h"
#include "common/EventLoop.h"
#include "common/Format.h"
#include "common/Logger.h"
#include "common/Timer.h"
#include "libglintor/GlintorStream.h"
#include "libnode/Data.h"
#include "libnode/GNStream.h"
#include "libnode/Node.h"
#include "libnode/Session.h"

namespace Glintor {

namespace {

// The leading decimal digits of a text; 0 without any.
uint32_t leadingNumber(const char* text) {
  uint32_t value = 0;
  for (; text && *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint32_t>(*text - '0');
  return value;
}

}  // namespace

AClient::AClient(ASIO::EventLoop& loop)
    : m_loop(loop), m_timer(RefObj::Ptr::adopt(new ASIO::Timer(loop.m_ioService))) {
  QRV_LOG(Log::MA1, "Glintor::AClient[%p]::Client()", static_cast<void*>(this));
}

AClient::~AClient() {
  QRV_LOG(Log::MA1, "Glintor::AClient[%p]::~AClient()", static_cast<void*>(this));
  while (ADPStream* stream = m_first) {
    unlinkStream(stream);
    delete stream;
  }
  m_active.clear();
  closeSession();
  m_timer.as<ASIO::Timer>()->cancel();
}

void AClient::closeSession() {
  DP::Session* session = m_session;
  if (!session) return;
  m_session = nullptr;
  if (session->isConnected()) session->disconnect();
  session->stop();
  DP::releaseSession(session, false);
}

void AClient::connect(const std::string& host, uint32_t port, const std::string& conferenceName) {
  closeSession();
  m_conferenceId = 0;
  m_serverState = kClosed;
  m_pending = kOpNone;
  m_connect = true;
  LOG_EVT("Connect to dp server: [%s:%u], conference: [%s] ...", host.c_str(), port, conferenceName.c_str());
  m_host = host;
  m_port = port;
  m_conferenceName = conferenceName;
  std::string url;
  Utils::format(url, "dp://%s:%u/", host.c_str(), port);
  m_session = DP::getSession(url, &m_loop, this);
  onSessionCreated(m_session);
  addRef();  // held by the session until detstroyEventListener
  if (m_session->start(this) != DP::kDone) release();
  processOperation(kOpNone);
  m_timer.as<ASIO::Timer>()->startPeriodic(m_operationPeriodMs, [this] { processOperation(kOpNone); });
}

void AClient::detachAll() {
  auto active = std::move(m_active);
  m_active.clear();
  for (auto& [id, stream] : active) stream->attachGNStream(nullptr);
  for (ADPStream* s = m_first; s; s = s->m_next) s->setRequested(false);
}

void AClient::disconnect() {
  m_connect = false;
  m_timer.as<ASIO::Timer>()->cancel();
  // With the session gone no stream event follows: the streams let go of
  // their data-protocol streams now.
  detachAll();
  m_nodes.clear();
  m_sessions.clear();
  m_conferenceId = 0;
  m_pending = kOpNone;
  m_serverState = kClosed;
  closeSession();
}

void AClient::linkStream(ADPStream* stream) {
  stream->m_prev = m_last;
  stream->m_next = nullptr;
  if (m_last)
    m_last->m_next = stream;
  else
    m_first = stream;
  m_last = stream;
}

void AClient::addStream(ADPStream* stream) {
  linkStream(stream);
  processOperation(kOpNone);
}

void AClient::unlinkStream(ADPStream* stream) {
  if (stream->m_prev)
    stream->m_prev->m_next = stream->m_next;
  else if (m_first == stream)
    m_first = stream->m_next;
  if (stream->m_next)
    stream->m_next->m_prev = stream->m_prev;
  else if (m_last == stream)
    m_last = stream->m_prev;
  stream->m_prev = stream->m_next = nullptr;
}

ADPStream* AClient::findStream(const std::string& name) const {
  for (ADPStream* s = m_first; s; s = s->m_next)
    if (s->name() == name) return s;
  return nullptr;
}

uint32_t AClient::sessionOf(uint32_t node) const {
  auto it = m_nodes.find(node);
  return it == m_nodes.end() ? 0 : it->second;
}

bool AClient::sendNodeData(const void* data, uint32_t size, uint32_t target) {
  if (!m_session || m_conferenceId == 0) {
    LOG_FLT("Glintor:: fail send data to %u, client not ready", target);
    return false;
  }
  if (auto it = m_sessions.find(target); it != m_sessions.end()) {
    const int error = m_session->sendData2Node(m_conferenceId, it->second, data, size);
    if (error != 0) {
      LOG_FLT("Glintor:: fail send data to node %u, error: %u", it->second, static_cast<unsigned>(error));
      return false;
    }
    return true;
  }
  std::string name;
  Utils::format(name, "%u", target);
  const int error = m_session->sendDCNodeData(m_conferenceId, name.c_str(), data, size);
  if (error != 0) {
    LOG_FLT("Glintor:: fail send data to DC node '%s', error: %u", name.c_str(), static_cast<unsigned>(error));
    return false;
  }
  return true;
}

void AClient::processOperation(uint32_t finished) {
  if (finished != kOpNone) {
    if (finished == m_pending) {
      LOG_DBG("Operation %u completed", finished);
      m_pending = kOpNone;
    } else {
      LOG_PNC("Finished operation is %u but pending is %u", finished, m_pending);
    }
  }
  if (!m_session) return;
  if (m_pending != kOpNone) {
    if (Utils::getUptimeMs() - m_pendingSince < m_operationLimitMs) return;
    LOG_WRN("Glintor::AClient[%p] operation %u unanswered for %u ms, try again", static_cast<void*>(this), m_pending,
            m_operationLimitMs);
    if (m_pending == kOpStartStream)
      for (ADPStream* s = m_first; s; s = s->m_next)
        if (s->isHost() && s->requested() && s->dpStreamId() == 0) s->setRequested(false);
    m_pending = kOpNone;
  }
  if (m_serverState != kReady) {
    m_pending = kOpConnect;
    m_pendingSince = Utils::getUptimeMs();
    m_session->connectToServer(m_host, m_port, m_nodeName.c_str(), 15);
    return;
  }
  if (m_conferenceId == 0) {
    m_pending = kOpJoin;
    m_pendingSince = Utils::getUptimeMs();
    LOG_DBG("Try join to conference [%s] ...", m_conferenceName.c_str());
    m_session->join2Conference(m_conferenceName.c_str());
    return;
  }
  for (ADPStream* s = m_first; s; s = s->m_next) {
    if (!s->isHost() || s->requested()) continue;
    m_pending = kOpStartStream;
    m_pendingSince = Utils::getUptimeMs();
    s->setRequested(true);
    m_session->startStream(m_conferenceId, s->kind(), s->name().c_str());
    return;
  }
}

void AClient::postOperation(uint32_t finished) {
  RefObj::Ptr self(this);
  m_loop.post([self, finished] { self.as<AClient>()->processOperation(finished); });
}

ADPStream* AClient::createStream(DP::GNStream* stream, uint32_t kind) {
  (void)kind;
  delete stream;
  return nullptr;
}

void AClient::onError(uint32_t category, int32_t code, const char* text) {
  LOG_FLT("Glintor::AClient::onError(%u, %i, %s)", category, code, text);
}

void AClient::onNodeData(uint32_t sender, const void* data, uint32_t size) {
  (void)data;
  LOG_WRN("Glintor:: ignore %u bytes from %u", size, sender);
}

void AClient::detstroyEventListener() {
  LOG_EVT("Glintor::AClient[%p]::detstroyEventListener()", static_cast<void*>(this));
  release();
}

void AClient::onSrvConnectionChanged(uint32_t state) {
  LOG_EVT("Glintor::AClient::onSrvConnectionChanged(%u)", state);
  m_serverState = state;
  if (state == kReady) {
    postOperation(kOpConnect);
    return;
  }
  if (state != kClosed) return;
  m_nodes.clear();
  m_sessions.clear();
  detachAll();
  if (m_connect) onError(1, -1, "Fail connect to server");
  onDisconnected();
  if (m_connect) {
    m_pending = kOpNone;
    m_serverState = kClosed;
    m_conferenceId = 0;
  } else {
    m_timer.as<ASIO::Timer>()->cancel();
    closeSession();
  }
}

void AClient::onCnfJoined(uint32_t conferenceId) {
  LOG_EVT("Glintor::AClient::onCnfJoined(%u)", conferenceId);
  m_conferenceId = conferenceId;
  postOperation(kOpJoin);
  onJoined();
}

void AClient::onCnfDeclined(const char* conferenceName, const char* reason) {
  LOG_WRN("Glintor::AClient::onCnfDeclined(%s, %s)", conferenceName, reason);
  if (!m_connect) {
    disconnect();
    return;
  }
  onError(2, -1, reason);
  if (m_connect) postOperation(kOpJoin);
}

void AClient::onCnfKicked(uint32_t conferenceId) {
  LOG_WRN("Glintor::AClient::onCnfKicked(%u)", conferenceId);
  if (!m_connect) {
    disconnect();
    return;
  }
  onError(2, -1, "Kicked");
  if (m_connect && m_session) m_session->disconnect();
}

void AClient::onAddNewNode(uint32_t nodeId, uint32_t conferenceId) {
  LOG_DBG("Glintor::AClient::onAddNewNode(%u, %u)", nodeId, conferenceId);
  if (conferenceId != m_conferenceId || !m_session) return;
  RefObj::Ptr info = m_session->getNodeInfo(nodeId);
  if (!info) return;
  const uint32_t sid = leadingNumber(info.as<DP::NodeInfo>()->name());
  if (sid == 0) return;
  if (auto it = m_sessions.find(sid); it != m_sessions.end() && it->second != nodeId) {
    LOG_WRN("Glintor::AClient[%p] node %u claims session %u of node %u, not entered", static_cast<void*>(this), nodeId,
            sid, it->second);
    return;
  }
  m_nodes[nodeId] = sid;
  m_sessions[sid] = nodeId;
}

void AClient::onGetNodeInfo(uint32_t nodeId, uint32_t conferenceId) {
  LOG_DBG("Glintor::AClient::onGetNodeInfo(%u, %u)", nodeId, conferenceId);
}

void AClient::onNodeLeave(uint32_t nodeId, uint32_t x) {
  LOG_DBG("Glintor::AClient::onNodeLeave(%u, %u)", nodeId, x);
  auto it = m_nodes.find(nodeId);
  if (it == m_nodes.end()) {
    LOG_FLT("Glintor::AClinet[%p] leave node %u not found", static_cast<void*>(this), nodeId);
    return;
  }
  if (auto s = m_sessions.find(it->second); s != m_sessions.end() && s->second == nodeId) m_sessions.erase(s);
  m_nodes.erase(it);
}

void AClient::onNodeData(uint32_t senderNodeId, RefObj::Ptr& data) {
  uint32_t sender = 0;
  if (auto it = m_nodes.find(senderNodeId); it != m_nodes.end())
    sender = it->second;
  else
    LOG_WRN("Glintor:: session not found for node id %u", senderNodeId);
  auto* d = data.as<DP::Data>();
  if (!d) return;
  onNodeData(sender, d->data(), d->size());
}

void AClient::onDCNodeData(const Utils::StrRef& sourceName, const void* data, uint32_t size) {
  const std::string name(sourceName.data(), sourceName.size());
  onNodeData(static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10)), data, size);
}

void AClient::onStrmStarted(uint32_t conferenceId, uint32_t streamId) {
  LOG_EVT("Glintor::AClient::onStrmStarted(%u, %u)", conferenceId, streamId);
  DP::GNStream* wrapper = m_session ? m_session->getStream(conferenceId, streamId) : nullptr;
  if (!wrapper) {
    LOG_PNC("Stream %u:%u not found", conferenceId, streamId);
    return;
  }
  const std::string name = wrapper->getName() ? wrapper->getName() : "";
  LOG_EVT("DP stream name [%s]", name.c_str());
  const bool own = wrapper->node0() == m_session->getMyNodeId();
  const uint32_t kind = 2;  // the session hands out screen-sharing streams only
  ADPStream* found = nullptr;
  for (ADPStream* s = m_first; s; s = s->m_next) {
    if (s->isHost() != own) continue;
    if (own && (!s->requested() || s->dpStreamId() != 0)) continue;
    if (s->name() == name && s->kind() == kind) {
      found = s;
      break;
    }
  }
  if (found) {
    if (found->dpStreamId() != 0) m_active.erase(found->dpStreamId());
    found->attachGNStream(wrapper);
    m_active[streamId] = found;
    if (own) postOperation(kOpStartStream);
    return;
  }
  if (own) {
    LOG_EVT("My stream started, but APP close it. Stop stream now");
    m_session->stopStream(conferenceId, streamId);
    postOperation(kOpStartStream);
    delete wrapper;
    return;
  }
  if (ADPStream* made = createStream(wrapper, kind)) {
    linkStream(made);
    m_active[streamId] = made;
    made->release();  // the creation reference
  }
}

void AClient::onStrmJoined(uint32_t conferenceId, uint32_t streamId) {
  LOG_DBG("Glintor::AClient::onStrmJoined(%u, %u)", conferenceId, streamId);
}

void AClient::onStrmData(uint32_t, uint32_t streamId) {
  auto it = m_active.find(streamId);
  if (it == m_active.end()) {
    LOG_FLT("Active stream %u not found", streamId);
    return;
  }
  it->second->onDataReady();
}

void AClient::onStrmRData(uint32_t, uint32_t streamId) {
  auto it = m_active.find(streamId);
  if (it == m_active.end()) {
    LOG_FLT("Active stream %u not found", streamId);
    return;
  }
  it->second->onRDataReady();
}

void AClient::onStrmStoped(uint32_t x, uint32_t streamId) {
  LOG_EVT("Glintor::AClient::onStrmStoped(%u, %u)", x, streamId);
  auto it = m_active.find(streamId);
  if (it == m_active.end()) {
    LOG_WRN("Stream %u, %u not found in active map", x, streamId);
    return;
  }
  ADPStream* stream = it->second;
  m_active.erase(it);
  stream->attachGNStream(nullptr);
}

void AClient::onStrmDeclined(uint32_t x, const char* streamName, const char* reason) {
  LOG_WRN("GN::Client::onStrmDeclined(%u, %s, %s)", x, streamName, reason);
  if (!m_connect) {
    disconnect();
    return;
  }
  onError(2, -1, reason);
  if (!m_connect) return;
  for (ADPStream* s = m_first; s; s = s->m_next)
    if (s->isHost() && s->requested() && s->dpStreamId() == 0 && s->name() == streamName) {
      s->setRequested(false);
      break;
    }
  postOperation(kOpStartStream);
}

void AClient::onUnusedStream(ADPStream* stream) {
  if (stream->dropRef() != 0) {
    LOG_DBG("Glintor::AClient[%p]::onUnusedStream(%p) is not zero stream", static_cast<void*>(this),
            static_cast<void*>(stream));
    return;
  }
  LOG_DBG("Glintor::AClient[%p]::onUnusedStream(%p)", static_cast<void*>(this), static_cast<void*>(stream));
  if (stream->dpStreamId() != 0) {
    if (!stream->isHost()) return;  // a viewer stream stays while its stream runs
    m_active.erase(stream->dpStreamId());
    if (m_session)
      m_session->stopStream(m_conferenceId, stream->dpStreamId());
    else
      LOG_WRN("Glintor::Aclient[%p] dp ession already closed", static_cast<void*>(this));
    // Out of the list now: until its last task lets go of it, a new stream
    // of the same name must not find it and take that stream's start.
    unlinkStream(stream);
    // Let go of the stopped stream; the next check finds it free.
    stream->attachGNStream(nullptr);
    return;
  }
  unlinkStream(stream);
  delete stream;
}

uint32_t AClient::getLocalIp(ASIO::IOStream* stream) {
  auto* connection = stream ? dynamic_cast<ASIO::Connection*>(stream->getBaseStream()) : nullptr;
  if (!connection) return 0;
  try {
    return connection->isIPv6() ? 0 : connection->getAddressV4();
  } catch (const std::exception&) {
    return 0;
  }
}

std::shared_ptr<ASIO::IOStream> AClient::createConnection(const std::string& host, uint32_t port, const std::string&,
                                                          const std::string&, uint32_t timeout, uint32_t,
                                                          ASIO::EventLoop& processor,
                                                          Protocols::IProtocol* protocol) {
  auto connection = std::make_shared<ASIO::ClientConnection>(processor, protocol, "ClientConnection");
  connection->connect(host, port, timeout);
  return connection;
}

}  // namespace Glintor
