/*
 * Carries each operation of the screen-sharing interface over to one Engine, which does the work
 * on an event loop. Nearly every method wraps its engine call in a lambda and hands it to onLoop,
 * which blocks the caller until the loop has run it; that wait is why lambdas may refer to the
 * caller's arguments. The agent and conference id are kept in the base class and repeated to the
 * engine. The agent's back pointer is changed on the calling thread, and the transport statistics
 * are read without the hop.
 */
#include "voip/sse/SSEFacade.h"

#include <future>
#include <sstream>

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "voip/mte/MediaClientConnection.h"
#include "voip/src/VoIPService.h"
#include "voip/sse/SSEEngine.h"

namespace gn::SSE {

namespace {

// A loop that was passed in wins over the service's. The throw comes while the constructor is
// still initializing m_loop, so no Engine exists yet that would need releasing.
ASIO::EventLoop& serviceLoop(ASIO::EventLoop* loop) {
  if (loop) return *loop;
  ASIO::EventLoop* service = VoIPService::instance().loop();
  if (!service) throw std::runtime_error("SSE: the VoIP service has no loop");
  return *service;
}

std::string text(const ScreenSharingEngine::Endpoint& e) {
  std::ostringstream out;
  out << e;
  return out.str();
}

// Dotted text and host-order port; an unspecified address is none.
void split(const ScreenSharingEngine::Endpoint& e, std::string& host, uint32_t& port) {
  port = e.port();
  host = e.address().is_unspecified() && port == 0 ? std::string() : e.address().to_string();
}

}  // namespace

// The return type follows the callable, so void and bool operations share this one path. An
// exception thrown by the callable reaches the caller either way, directly or through the future.
template <class Call>
auto ScreenSharingFacade::onLoop(Call call) const -> decltype(call()) {
  // On the loop, or with the loop stopped (nothing else runs there any more),
  // the call runs at once.
  if (m_loop.m_ioService.get_executor().running_in_this_thread() || !m_loop.running() || m_loop.m_ioService.stopped())
    return call();
  // The task stays in this stack frame and the posted lambda only refers to it, so the wait in
  // result.get() can't be dropped: returning early would leave the loop with a dangling reference.
  std::packaged_task<decltype(call())()> task(std::move(call));
  auto result = task.get_future();
  m_loop.post([&task] { task(); });
  return result.get();
}

ScreenSharingFacade::ScreenSharingFacade(std::shared_ptr<VoIPSession> session, ASIO::EventLoop* loop)
    : ScreenSharingEngine(session), m_loop(serviceLoop(loop)) {
  LOG_EVT("SSE: ScreenSharingEngine::ScreenSharingEngine()");
  // The base was given a copy of the session, so moving the parameter here leaves m_session
  // intact. The engine is held by a plain pointer and given up with release(), not delete.
  m_engine = new Engine(m_loop, std::move(session));
}

ScreenSharingFacade::~ScreenSharingFacade() {
  LOG_EVT("SSE: ScreenSharingEngine::~ScreenSharingEngine()");
  LOG_EVT("SSE: setAgent(%p, %u)", static_cast<void*>(nullptr), 0u);
  // An installed agent must still be alive here, since it is written to; afterwards it no longer
  // points at this facade.
  if (m_agent) m_agent->engine = nullptr;
  m_agent = nullptr;
  Engine* engine = m_engine;
  // One trip to the loop for all three steps, with release() last because the two calls before it
  // still use the engine.
  onLoop([engine] {
    engine->setAgent(nullptr, 0);
    engine->stop();
    engine->release();
  });
}

ScreenSharingEngine::Agent* ScreenSharingFacade::setAgent(Agent* agent, uint64_t conferenceId) {
  // The log shows the low 32 bits only: conference 0x100000001 appears as 1, while the engine gets
  // the full value.
  LOG_EVT("SSE: setAgent(%p, %u)", static_cast<void*>(agent), static_cast<unsigned>(conferenceId & 0xFFFFFFFFu));
  // The old agent is unlinked first and the new one linked only after the engine has switched.
  // Installing the same agent again therefore clears its pointer and then sets it back.
  if (m_agent) m_agent->engine = nullptr;
  m_agent = agent;
  m_conferenceId = conferenceId;
  onLoop([this, agent, conferenceId] { m_engine->setAgent(agent, conferenceId); });
  if (agent) agent->engine = this;
  return agent;
}

const MTE::TCPStats& ScreenSharingFacade::getTransportStats() const { return m_engine->transportStats(); }

void ScreenSharingFacade::stop() {
  LOG_EVT("SSE: stop ...");
  onLoop([this] { m_engine->stop(); });
}

// Touches the engine directly, so call it only from inside onLoop, as onEndpointChanged and
// OnStart do.
void ScreenSharingFacade::applyServer(const Endpoint& data, const Endpoint& internal, const std::string& fingerprint,
                                      const std::string& name) {
  std::string host, internalHost;
  uint32_t port = 0, internalPort = 0;
  split(data, host, port);
  split(internal, internalHost, internalPort);
  m_engine->setServer(host, port, internalHost, internalPort, fingerprint, name);
}

void ScreenSharingFacade::onEndpointChanged(const Endpoint& data, const Endpoint& internal,
                                            const std::string& fingerprint, const std::string& name) {
  LOG_EVT("SSE: onEndpointChanged rxEndpoint: %s, intAddr: %s, crt fp: %s, crt cname: %s", text(data).c_str(),
          text(internal).c_str(), fingerprint.c_str(), name.c_str());
  onLoop([&] { applyServer(data, internal, fingerprint, name); });
}

bool ScreenSharingFacade::OnStart(uint32_t ownId, const Endpoint& data, const Endpoint& internal,
                                  const std::string& fingerprint, const std::string& name) {
  LOG_EVT("SSE: OnStart uSessionID: %u, rxEndpoint: %s, intAddr: %s, crt fp: %s, crt cname: %s", ownId,
          text(data).c_str(), text(internal).c_str(), fingerprint.c_str(), name.c_str());
  // The server and the session id are set before start(), and all in one loop task, so no other
  // task on the loop can run between them and see a half-configured engine.
  onLoop([&] {
    applyServer(data, internal, fingerprint, name);
    m_engine->setMySessionId(ownId);
    m_engine->start();
  });
  return true;
}

void ScreenSharingFacade::onBroadcasterChanged(uint32_t presenterId, uint64_t subconference) {
  LOG_EVT("SSE: onBroadcasterChanged to %u (subconference %lu)", presenterId, static_cast<unsigned long>(subconference));
  onLoop([&] { m_engine->onBroadcasterChanged(presenterId, subconference); });
}

void ScreenSharingFacade::requestPainter(int32_t painterId) {
  LOG_DBG("SSE:: request painter");
  onLoop([&] { m_engine->requestPainter(painterId); });
}

void ScreenSharingFacade::resumeCapture() {
  LOG_DBG("SSE:: resume capture");
  onLoop([&] { m_engine->resumeCapture(); });
}

void ScreenSharingFacade::suspendCapture() {
  LOG_DBG("SSE:: suspend capture");
  onLoop([&] { m_engine->suspendCapture(); });
}

void ScreenSharingFacade::sendData(const void* data, uint32_t size, uint32_t target) {
  onLoop([&] {
    // Target 0 can't name a node: it selects the presenter's own stream.
    if (target == 0)
      m_engine->broadcastData(data, size);
    else
      m_engine->sendNodeData(data, size, target);
  });
}

void ScreenSharingFacade::setBroadcastSource(uint32_t kind, uint32_t width, uint32_t height) {
  LOG_EVT("SSE: setBroadcastSource(%u, %u, %u)", kind, width, height);
  onLoop([&] { m_engine->setBroadcastSource(kind, width, height); });
}

void ScreenSharingFacade::setCursor(const CursorList& cursors) {
  onLoop([&] { m_engine->setCursor(cursors); });
}

bool ScreenSharingFacade::setProperty(uint32_t id, const void* data, uint32_t size) {
  // The engine's answer travels back through onLoop, so a refusal reaches the caller, unlike in
  // OnStart, which answers true regardless.
  return onLoop([&] { return m_engine->setProperty(id, data, size); });
}

// The factory keeps the plain pointer and uses it for each engine made later, so a given loop must
// outlive that use. Null is resolved when an engine is made, not here, so the VoIP service needs
// its loop only by then.
void installScreenSharingEngine(ASIO::EventLoop* loop) {
  ScreenSharingEngine::setFactory([loop](std::shared_ptr<VoIPSession> session) -> std::shared_ptr<ScreenSharingEngine> {
    return std::make_shared<ScreenSharingFacade>(std::move(session), loop);
  });
}

}  // namespace gn::SSE
