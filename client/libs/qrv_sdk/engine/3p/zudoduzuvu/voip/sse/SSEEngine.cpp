/*
 * Stored facts are turned into action in one place: the calls that change the server, agent,
 * source or presenter store their values and run update(), which compares them with what is open
 * and connects, disconnects or swaps the stream. m_kind and m_current change together, so the
 * other methods test m_kind before casting the stream to its concrete class. A single timer serves
 * both the periodic statistics and the delayed reconnect, and restart() brings it back to the
 * former. The agent reaches a stream only as a posted task, which is why detaching it is followed
 * by syncTaskThreads() where the agent changes or the engine stops.
 */
#include "voip/sse/SSEEngine.h"

#include <unistd.h>

#include <cstdlib>

#include "capture/DesktopCaptureThread.h"
#include "common/ClientConnection.h"
#include "common/Connection.h"
#include "common/EventLoop.h"
#include "common/Format.h"
#include "common/Logger.h"
#include "common/Timer.h"
#include "libglintor/GlintorTaskThread.h"
#include "libnode/GNStream.h"
#include "voip/mte/MediaClientConnection.h"
#include "voip/src/DPConnection.h"
#include "voip/src/DPConnector.h"
#include "voip/sse/SSEStreams.h"

namespace gn::SSE {

namespace {

std::string systemHostName() {
  // One byte more than gethostname() may fill, and zeroed, so a name cut at 64 characters still
  // ends in a null.
  char name[65] = {};
  if (gethostname(name, 64) != 0) return "";
  return name;
}

}  // namespace

Engine::Engine(ASIO::EventLoop& loop, std::shared_ptr<VoIPSession> settings)
    : AClient(loop),
      m_timer(RefObj::Ptr::adopt(new ASIO::Timer(loop.m_ioService))),
      m_settings(std::move(settings)),
      m_stat(RefObj::Ptr::adopt(new DPTransportStat)),
      m_captureTasks(RefObj::Ptr::adopt(new Glintor::DCTaskThread(&GNDesktopCaptureThread::global))),
      m_hostName(systemHostName) {
  // The screen is shared from the process's desktop capture thread.
  setCaptureThreadSource(&GNDesktopCaptureThread::global);
  LOG_DBG("gn::SSE::Engine::Engine(%p)", static_cast<void*>(this));
}

Engine::~Engine() {
  LOG_DBG("gn::SSE::Engine::~Engine(%p)", static_cast<void*>(this));
  // The timer handlers capture the bare engine pointer, so the wait is cancelled before the
  // members go away.
  m_timer.as<ASIO::Timer>()->cancel();
  m_current.reset();
}

// These three objects are made in the constructor and never replaced, so the results need no null
// check but must not outlive the engine.
const MTE::TCPStats& Engine::transportStats() const { return *m_stat.as<DPTransportStat>()->counters(); }
DPTransportStat* Engine::transportStat() const { return m_stat.as<DPTransportStat>(); }
Glintor::ATaskThread* Engine::captureTaskThread() const { return m_captureTasks.as<Glintor::ATaskThread>(); }

// The node name is the id and the host's first label: id 17 on "desk.lan" gives "17:desk", and a
// failed host lookup gives "17:". update() is not run here, so a new id counts from the next call
// that runs it.
void Engine::setMySessionId(uint32_t sessionId) {
  std::string host = m_hostName ? m_hostName() : "";
  if (host.size() > 64) host.resize(64);
  if (const size_t dot = host.find('.'); dot != std::string::npos) host.resize(dot);
  m_localSessionId = sessionId;
  m_nodeName.clear();
  Utils::format(m_nodeName, "%u:%s", sessionId, host.c_str());
  LOG_DBG("SSE:: set my node name as [%s]", m_nodeName.c_str());
}

// A change in any one of the six values drops the connection. An empty host or port 0 fails the
// test in update() and so also ends the current stream.
void Engine::setServer(const std::string& host, uint32_t port, const std::string& internalHost, uint32_t internalPort,
                       const std::string& fingerprint, const std::string& certName) {
  if (host == m_serverHost && port == m_serverPort && internalHost == m_internalHost &&
      internalPort == m_internalPort && fingerprint == m_fingerprint && certName == m_certName) {
    LOG_DBG("SSE: Ignore same server attributes");
    return;
  }
  LOG_DBG("SSE: Server endpoint changed, apply new changes ...");
  // update() connects only while m_connect is empty, so the old connection has to go first. The
  // fields are then stored before update(), because createConnection() reads the internal
  // endpoint, fingerprint and certificate name from them.
  disconnect();
  m_serverHost = host;
  m_serverPort = port;
  m_internalHost = internalHost;
  m_internalPort = internalPort;
  m_fingerprint = fingerprint;
  m_certName = certName;
  update();
}

// Null detaches the agent. Without a current stream, or with one that takes no agent, nothing
// happens; otherwise the change takes effect only when the stream's task thread runs the task.
void Engine::bind(ScreenSharingEngine::Agent* agent) {
  if (!m_current) return;
  Glintor::ADPStream* stream = m_current.get();
  auto* bound = dynamic_cast<AgentBound*>(stream);
  if (!bound) return;
  stream->postTask([bound, agent] { bound->setStreamAgent(agent); });
}

void Engine::syncTaskThreads() {
  // There may be no codec thread, whereas the capture task thread exists from construction on.
  if (Glintor::ATaskThread* codec = codecThread()) codec->sync();
  captureTaskThread()->sync();
}

void Engine::setAgent(ScreenSharingEngine::Agent* agent, uint64_t conferenceId) {
  if (agent != m_agent) {
    LOG_DBG("SSE:: agent changed from %p to %p, reset and sync ...", static_cast<void*>(m_agent),
            static_cast<void*>(agent));
    // The old agent is detached and the task threads synced before the new pointer is stored. The
    // same agent with another conference id skips this and goes straight to update().
    bind(nullptr);
    syncTaskThreads();
  }
  m_conferenceId = conferenceId;
  m_agent = agent;
  bind(agent);
  update();
}

// Kind 1 selects desktop capture and any other value the whiteboard. The size matters to the
// whiteboard alone, and the kind takes effect only while the own session presents.
void Engine::setBroadcastSource(uint32_t kind, uint32_t width, uint32_t height) {
  m_sourceKind = kind;
  m_boardWidth = width;
  m_boardHeight = height;
  update();
}

// Presenter 0 means nobody presents: update() then drops the stream and the connection.
void Engine::onBroadcasterChanged(uint32_t presenterId, uint64_t subconference) {
  if (presenterId == m_presenterId && subconference == m_subconferenceId) {
    LOG_DBG("SSE:: brodcaster unchanged");
    return;
  }
  m_presenterId = presenterId;
  m_subconferenceId = subconference;
  update();
}

void Engine::start() {
  m_on = true;
  restart();
}

// Also the target of the delayed reconnect in update(). That one-shot wait uses the same timer, so
// the periodic statistics must be armed again here.
void Engine::restart() {
  if (!m_on) return;
  m_timer.as<ASIO::Timer>()->startPeriodic(m_statPeriodMs, [this] { onStatTimer(); });
  update();
}

// The conference, agent, presenter and source are kept, but the server and own id are cleared.
// After a later start() the engine therefore stays inactive until both have been set again.
void Engine::stop() {
  m_serverHost.clear();
  m_serverPort = 0;
  m_internalHost.clear();
  m_internalPort = 0;
  m_fingerprint.clear();
  m_certName.clear();
  m_localSessionId = 0;
  m_nodeName.clear();
  transportStat()->reset();
  m_timer.as<ASIO::Timer>()->cancel();
  m_on = false;
  update();
  // Comes after update(), whose resetCurrent() has just posted the agent's detachment to the
  // stream.
  syncTaskThreads();
}

void Engine::requestPainter(int32_t painterId) {
  if (m_kind == kNone) {
    LOG_PNC("SSE:: can't request painter from stream %i", static_cast<int>(m_kind));
    return;
  }
  m_current->postRequestPainterId(painterId);
}

void Engine::resumeCapture() {
  // kCapture is set only together with a GNCStream, which is what makes the static_cast below
  // valid.
  if (m_kind != kCapture) {
    LOG_PNC("SSE:: can't resume capture for stream %i", static_cast<int>(m_kind));
    return;
  }
  LOG_DBG("SSE:: START capture for GlintorCapture stream %p", static_cast<void*>(m_current.get()));
  static_cast<GNCStream*>(m_current.get())->startCapture();
}

void Engine::suspendCapture() {
  if (m_kind != kCapture) {
    LOG_PNC("SSE:: can't suspend capture for stream %i", static_cast<int>(m_kind));
    return;
  }
  LOG_DBG("SSE:: STOP capture for GlintorCapture stream %p", static_cast<void*>(m_current.get()));
  static_cast<GNCStream*>(m_current.get())->stopCapture();
}

void Engine::setCursor(const ScreenSharingEngine::CursorList& cursors) {
  if (m_kind != kCapture) {
    LOG_PNC("SSE:: can't set cursor for stream %i", static_cast<int>(m_kind));
    return;
  }
  static_cast<GNCStream*>(m_current.get())->setCursor(cursors);
}

// Only the two host streams take properties; a viewer stream or no stream yields false.
bool Engine::setProperty(uint32_t id, const void* data, uint32_t size) {
  if (m_kind == kCapture) return static_cast<GNCStream*>(m_current.get())->setProperty(id, data, size);
  if (m_kind == kWhiteboard) return static_cast<WBHostStream*>(m_current.get())->setProperty(id, data, size);
  LOG_PNC("SSE:: can't set property for stream %i", static_cast<int>(m_kind));
  return false;
}

bool Engine::broadcastData(const void* data, uint32_t size) {
  if (m_kind == kCapture) return static_cast<GNCStream*>(m_current.get())->broadcastData(data, size);
  if (m_kind == kWhiteboard) return static_cast<WBHostStream*>(m_current.get())->broadcastData(data, size);
  LOG_PNC("SSE:: can't brodcast data for stream %i", static_cast<int>(m_kind));
  return false;
}

// Capture statistics are logged directly, while a viewer is refreshed on its own task thread. A
// whiteboard needs nothing here.
void Engine::onStatTimer() {
  if (m_kind == kCapture) {
    static_cast<GNCStream*>(m_current.get())->logStatistics();
  } else if (m_kind == kViewer) {
    auto* viewer = static_cast<ParticipantStream*>(m_current.get());
    viewer->postTask([viewer] { viewer->refresh(); });
  }
}

// The order matters: capture stops while m_kind still names the stream type, and bind() needs
// m_current to reach the stream. Only the engine's own reference is dropped, so a viewer stream
// may live on and be found again by update().
void Engine::resetCurrent() {
  if (!m_current) return;
  Glintor::ADPStream* stream = m_current.get();
  LOG_DBG("SSE:: reset current stream %p (%i), rc: %i", static_cast<void*>(stream), static_cast<int>(m_kind),
          stream->refCount());
  if (m_kind == kCapture) {
    LOG_DBG("SSE:: STOP capture for GlintorCapture stream %p", static_cast<void*>(stream));
    static_cast<GNCStream*>(stream)->stopCapture();
  }
  bind(nullptr);
  m_current.reset();
  m_kind = kNone;
}

// May be called at any time and repeatedly: when nothing relevant has changed, the connection and
// stream are left as they are.
void Engine::update() {
  const bool active = m_conferenceId != 0 && m_agent != nullptr && m_localSessionId != 0 && m_presenterId != 0 &&
                      !m_serverHost.empty() && m_serverPort != 0 && m_on;
  if (!active) {
    resetCurrent();
    if (m_connect)
      disconnect();
    else
      LOG_DBG("SSE: client already inactive (conf: %llu, agent: %p, csid: %u, bsid: %u, addr: %s:%u, on: %i)",
              static_cast<unsigned long long>(m_conferenceId), static_cast<void*>(m_agent), m_localSessionId,
              m_presenterId, m_serverHost.c_str(), m_serverPort, m_on ? 1 : 0);
    return;
  }
  // A sub-conference takes precedence: conference 7001 with sub-conference 42 gives "VOIP_42", and
  // with 0 gives "VOIP_7001".
  std::string name;
  Utils::format(name, "VOIP_%llu",
                static_cast<unsigned long long>(m_subconferenceId != 0 ? m_subconferenceId : m_conferenceId));
  if (m_connect) {
    if (name != m_conferenceName) {
      LOG_EVT("SSE:: conference changed from [%s] to [%s], reconnect to DP server", m_conferenceName.c_str(),
              name.c_str());
      // The new conference is not joined in this call. The stream and connection are dropped, and
      // restart() runs update() again after the delay, 500 ms by default, to connect under the new
      // name.
      resetCurrent();
      disconnect();
      m_timer.as<ASIO::Timer>()->start(m_reconnectDelayMs, [this] { restart(); });
      return;
    }
    LOG_DBG("SSE: client already active for [%s]", name.c_str());
  } else {
    connect(m_serverHost, m_serverPort, name);
  }

  // With own id 17, presenter 17 gives capture for source kind 1 and the whiteboard for kind 2,
  // while presenter 23 gives a viewer.
  const uint32_t wanted = m_presenterId == m_localSessionId ? (m_sourceKind == 1 ? kCapture : kWhiteboard) : kViewer;
  if (m_current) {
    if (m_kind != wanted) {
      LOG_DBG("SSE:: need change current stream type from %i to %i", static_cast<int>(m_kind),
              static_cast<int>(wanted));
      // A host stream always presents for the own session, so a type check is enough for it. A
      // viewer is tied to one presenter and is also replaced when that changes, say from 23 to 31.
      resetCurrent();
    } else if (m_kind == kViewer && static_cast<ParticipantStream*>(m_current.get())->presenterId() != m_presenterId) {
      LOG_DBG("SSE:: need change current stream, brodcaster changed from %u to %i",
              static_cast<ParticipantStream*>(m_current.get())->presenterId(), static_cast<int>(m_presenterId));
      resetCurrent();
    }
  } else {
    LOG_DBG("SSE:: need create stream type %i", static_cast<int>(wanted));
  }
  // A stream that survived the checks is not bound again, since setAgent() binds a changed agent
  // before calling update(). The board size is copied into the task, so later changes to the
  // fields don't affect it.
  if (m_current) {
    LOG_DBG("SSE:: stream exists");
    if (m_kind == kWhiteboard) {
      auto* board = static_cast<WBHostStream*>(m_current.get());
      const uint32_t w = m_boardWidth, h = m_boardHeight;
      board->postTask([board, w, h] { board->setImageSize(w, h); });
    }
    return;
  }
  if (wanted == kCapture) {
    auto* stream = new GNCStream(this, m_localSessionId);
    m_current = Glintor::StreamRef<Glintor::ADPStream>::adopt(stream);
    m_kind = kCapture;
    addStream(stream);
    LOG_DBG("SSE:: START capture for GlintorCapture stream %p", static_cast<void*>(stream));
    stream->startCapture();
  } else if (wanted == kWhiteboard) {
    auto* stream = new WBHostStream(this, m_localSessionId, m_boardWidth, m_boardHeight);
    m_current = Glintor::StreamRef<Glintor::ADPStream>::adopt(stream);
    m_kind = kWhiteboard;
    addStream(stream);
  } else {
    std::string streamName;
    Utils::format(streamName, "%u", m_presenterId);
    // Viewer streams are named after the presenter's id in decimal, so one that createStream()
    // made for the same presenter can be reused. It already has an owner, hence no adopt() here.
    if (Glintor::ADPStream* old = findStream(streamName)) {
      LOG_DBG("SSE:: found old stream %p", static_cast<void*>(old));
      m_current = Glintor::StreamRef<Glintor::ADPStream>(old);
    } else {
      auto* stream = new ParticipantStream(this, streamName, m_presenterId);
      m_current = Glintor::StreamRef<Glintor::ADPStream>::adopt(stream);
      linkStream(stream);  // nothing is started for a viewer stream
    }
    m_kind = kViewer;
    LOG_DBG("SSE:: select participant stream %p as current", static_cast<void*>(m_current.get()));
  }
  // Reached only with a newly selected stream, which has no agent from this engine yet; m_agent is
  // non-null by the test at the top.
  bind(m_agent);
}

// While a stream is current it receives the data of every sender; the base class handles it only
// when there is none.
void Engine::onNodeData(uint32_t sender, const void* data, uint32_t size) {
  if (!m_current) {
    AClient::onNodeData(sender, data, size);
    return;
  }
  m_current->postNodeData(sender, data, size);
}

// The name is read back as the presenter's id: "23" gives 23, and a missing or non-numeric name
// gives 0. The result does not become current here; that choice stays with update().
Glintor::ADPStream* Engine::createStream(DP::GNStream* stream, uint32_t) {
  const char* name = stream->getName() ? stream->getName() : "";
  auto* viewer = new ParticipantStream(this, name, static_cast<uint32_t>(std::strtoul(name, nullptr, 10)));
  viewer->attachGNStream(stream);
  return viewer;
}

uint32_t Engine::getLocalIp(ASIO::IOStream* stream) {
  LOG_DBG("SSE::Engine::getLocalIp() ...");
  return AClient::getLocalIp(stream);
}

// The mode picks the transport: a plain client connection for a node, a connector with the stored
// internal endpoint and certificate data for the server, and for the remaining modes a connector
// that gets text1 in the fingerprint's place.
std::shared_ptr<ASIO::IOStream> Engine::createConnection(const std::string& host, uint32_t port,
                                                         const std::string& text1, const std::string& text2,
                                                         uint32_t timeout, uint32_t mode, ASIO::EventLoop& processor,
                                                         Protocols::IProtocol* protocol) {
  LOG_DBG("SSE::Engine::createConnection(%s, %u, '%s', %u, %u) ...", host.c_str(), port, text1.c_str(), timeout, mode);
  if (mode == DP::NetworkManager::kNode) {
    auto connection = std::make_shared<ASIO::ClientConnection>(processor, protocol, "ClientConnection");
    connection->connect(host, port, timeout);
    return connection;
  }
  if (mode == DP::NetworkManager::kServer) {
    auto connector = std::make_shared<DPConnector>(processor, protocol, transportStat(), m_session, 1);
    connector->start(host, port, timeout, m_internalHost, m_internalPort, m_fingerprint, m_certName, "", "");
    return connector;
  }
  // Stays empty except for a system proxy with a non-empty text2. A trailing "tcp.gw" is cut off,
  // so "edge-tcp.gw" becomes "edge-"; the same text elsewhere in the name is kept.
  std::string gateway;
  if (mode == DP::NetworkManager::kSystemProxy && !text2.empty()) {
    LOG_DBG("Found Client Gateway for system proxy [%s]", text2.c_str());
    gateway = text2;
    const std::string tail = "tcp.gw";
    if (gateway.size() >= tail.size() && gateway.compare(gateway.size() - tail.size(), tail.size(), tail) == 0)
      gateway.resize(gateway.size() - tail.size());
  }
  auto connector = std::make_shared<DPConnector>(processor, protocol, transportStat(), m_session, 2);
  connector->start(host, port, timeout, "", 0, text1, "", gateway, "");
  return connector;
}

}  // namespace gn::SSE
