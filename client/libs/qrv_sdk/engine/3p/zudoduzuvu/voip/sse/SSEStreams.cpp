/*
 * Connects the client library's streams to a screen-sharing agent: hooks that the library calls on
 * a stream turn into agent calls, and the engine's outgoing data goes to the network stream. The
 * link between the two is m_agent, which setStreamAgent changes and the hooks test before use.
 * Agent and network stream may arrive in either order, because setStreamAgent reports a start that
 * has already happened. Overrides that extend a library method call the base first, so the agent
 * sees the state after the change.
 */
#include "voip/sse/SSEStreams.h"

#include <cstring>
#include <ctime>

#include "common/Clock.h"
#include "common/Format.h"
#include "common/Logger.h"
#include "common/SOM.h"
#include "libglintor/WhiteBoardPainter.h"
#include "libnode/GNStream.h"
#include "voip/sse/SSEEngine.h"

namespace gn::SSE {

namespace {

GNCodecThread* g_codecThread = nullptr;

// Registers the thread's handler during static initialization; the constant's value means nothing.
// The handler gets the address of g_codecThread, which stays null until the thread object is
// created.
const bool g_codecThreadRegistered = [] {
  Utils::SOM::instance().addHandler(new Utils::StdSOMHandler<GNCodecThread>(60, 60, &g_codecThread));
  return true;
}();

// Plain decimal, so session 101 names its stream "101".
std::string sessionName(uint32_t sid) {
  std::string name;
  Utils::format(name, "%u", sid);
  return name;
}

// The braces fill the agent's record by position, so the order here must stay that of its members:
// x, y, owner, distance.
ScreenSharingEngine::DrawInfo toAgent(const Glintor::DrawInfo& i) { return {i.x, i.y, i.owner, i.distance}; }

}  // namespace

GNCodecThread::GNCodecThread() : StdTaskThread("GNC") {
  (void)g_codecThreadRegistered;
  start();
}

GNCodecThread::~GNCodecThread() { stop(true); }

// Streams read this once, in their constructors. One built before the thread exists would be given
// null and would not pick the thread up later.
Glintor::ATaskThread* codecThread() { return g_codecThread; }

// ---- AgentStream, HostStream ----

template <class Base>
void AgentStream<Base>::app_attachGNStream(DP::GNStream* stream) {
  Base::app_attachGNStream(stream);
  // A null stream is not reported as a stop; the agent hears of a stop when setStreamAgent removes
  // it.
  if (m_agent && stream) m_agent->onGNStreamStarted(this->m_localSessionId);
}

template <class Base>
void AgentStream<Base>::onDrawInfo(const Glintor::DrawInfo& info) {
  if (m_agent) m_agent->onDrawInfo(toAgent(info));
}

template <class Base>
void AgentStream<Base>::app_onNodeData(uint32_t sender, const void* data, uint32_t size) {
  if (!m_agent) {
    LOG_WRN("%s[%p] ignore %u bytes from %u, agent is NULL", m_logName, static_cast<void*>(this), size, sender);
    return;
  }
  // The sender moves from first argument to last. It tells peers' data from the presenter's
  // application data, which ParticipantStream reports with sender 0.
  m_agent->onStreamData(data, size, sender);
}

template <class Base>
void AgentStream<Base>::onPainterUpdated() {
  if (m_agent) m_agent->onPainterUpdated();
}

// Going straight from one agent to another tells the old one nothing. To let it hear the stop,
// pass null first and then the new agent.
template <class Base>
void AgentStream<Base>::setStreamAgent(ScreenSharingEngine::Agent* agent) {
  LOG_DBG("%s[%p] change agent from %p to %p", m_logName, static_cast<void*>(this), static_cast<void*>(m_agent),
          static_cast<void*>(agent));
  // Must come before m_agent is overwritten, as the outgoing agent is the one to tell. It is told
  // even if no network stream was ever attached.
  if (!agent && m_agent) m_agent->onGNStreamStopped(this->m_localSessionId);
  m_agent = agent;
  if (!agent) return;
  // Makes up for a start the agent missed. If no stream is attached yet, app_attachGNStream
  // reports the start when one comes.
  if (this->m_appStream) agent->onGNStreamStarted(this->m_localSessionId);
  agent->onPainterChanged(this->painterRef());
}

template <class Base>
void HostStream<Base>::setPainter(uint32_t id, int32_t width, int32_t height, int32_t extra) {
  Base::setPainter(id, width, height, extra);
  // After the base call, so that painterRef() answers the new painter and not the one just
  // replaced.
  if (this->m_agent) this->m_agent->onPainterChanged(this->painterRef());
}

template <class Base>
bool HostStream<Base>::broadcastData(const void* data, uint32_t size) {
  // Nothing is queued for later: data sent before the network stream exists is dropped, and false
  // is the caller's only sign of it. True means handed to the stream, not delivered.
  if (!this->m_netStream) {
    LOG_WRN("%s[%p] ignore application raw data %i bytes, GN stream is NULL", this->m_logName,
            static_cast<void*>(this), static_cast<int>(size));
    return false;
  }
  this->m_netStream->sendRing(data, size);
  return true;
}

template <class Base>
bool HostStream<Base>::setProperty(uint32_t id, const void* data, uint32_t size) {
  if (!this->m_netStream) {
    LOG_WRN("%s[%p] ignore stream property %u, GN stream is NULL", this->m_logName, static_cast<void*>(this), id);
    return false;
  }
  this->m_netStream->sendKeyed(data, size, id);
  return true;
}

// The member bodies of both templates are in this file only, so each base in use needs its line
// here or linking fails. The viewer's base has no HostStream, since it does not broadcast.
template class AgentStream<Glintor::DesktopCaptureStream>;
template class AgentStream<Glintor::AWBHostStream>;
template class AgentStream<Glintor::AParticipantStream>;
template class HostStream<Glintor::DesktopCaptureStream>;
template class HostStream<Glintor::AWBHostStream>;

// ---- GNCStream ----

GNCStream::GNCStream(Engine* engine, uint32_t localSessionId)
    : HostStream("SSE::GNCStream", engine, sessionName(localSessionId)) {
  setTaskThread(engine->captureTaskThread());
}

void GNCStream::setCursor(const ScreenSharingEngine::CursorList& cursors) {
  if (!m_netStream) {
    LOG_WRN("SSE::GNCStream[%p] ignore cursors, GN stream is NULL", static_cast<void*>(this));
    return;
  }
  // Records are 8 bytes without padding, so the list goes out as it lies in memory: three cursors
  // are 24 bytes. An empty list is passed on too, with size 0.
  m_netStream->sendLatest(cursors.data(), static_cast<uint32_t>(cursors.size() * sizeof(ScreenSharingEngine::CursorRecord)));
}

void GNCStream::logStatistics() {
  const auto& s = m_encoder->stats();
  // Keeping the low 31 bits makes the count non-negative, so -1 can only mean that there is no
  // network stream. A count of 0x80000001 is logged as 1.
  const int32_t sent = m_netStream ? static_cast<int32_t>(m_netStream->getFramesSent() & 0x7FFFFFFF) : -1;
  LOG_EVT("SSE::GNCStream[%p] encoded %u images, sent to DP %u, sent to NET %i, stats: %u/%u/%u, %u",
          static_cast<void*>(this), static_cast<unsigned>(s.encodes), static_cast<unsigned>(s.framesEnded), sent,
          static_cast<unsigned>(s.minMs), static_cast<unsigned>(s.averageMs), static_cast<unsigned>(s.maxMs),
          static_cast<unsigned>(s.lastMs));
}

// ---- WBHostStream ----

WBHostStream::WBHostStream(Engine* engine, uint32_t localSessionId, uint32_t width, uint32_t height)
    : HostStream("SSE::WBHostStream", engine, sessionName(localSessionId), static_cast<uint32_t>(std::time(nullptr)),
                 width, height) {
  setTaskThread(codecThread());
}

void WBHostStream::setImageSize(uint32_t width, uint32_t height) {
  // An unchanged size leaves the painter alone. Otherwise the stream object stays and just its
  // size changes, for example from 320x200 to 400x300.
  if (width == m_width && height == m_height) return;
  LOG_DBG("SSE::WBHostStream[%p] change image size from %ux%u to %ux%u", static_cast<void*>(this), m_width, m_height,
          width, height);
  m_width = width;
  m_height = height;
  syncPainter();
}

// ---- ParticipantStream ----

ParticipantStream::ParticipantStream(Engine* engine, const std::string& name, uint32_t presenterId)
    : AgentStream("SSE::ParticipantStream", engine), m_presenterId(presenterId) {
  m_name = name;
  setTaskThread(codecThread());
}

void ParticipantStream::setPainter(uint32_t id, int32_t width, int32_t height, int32_t extra) {
  // The colour is read before the base call replaces the painter, then put on the new one, so a
  // viewer keeps drawing in the same colour. With no earlier painter it starts as 0xFFFF0000,
  // opaque red. The agent is told last, when the colour is already set.
  WhiteBoard::Painter* old = painter();
  const uint32_t colour = old ? old->colour() : 0xFFFF0000u;
  AParticipantStream::setPainter(id, width, height, extra);
  if (WhiteBoard::Painter* made = painter()) made->setColour(colour);
  if (m_agent) m_agent->onPainterChanged(painterRef());
}

void ParticipantStream::onPainterId(uint32_t id) {
  AParticipantStream::onPainterId(id);
  if (m_agent) m_agent->onPainterIdChanged(id);
}

void ParticipantStream::onScreenDecoded() {
  if (!m_agent) {
    LOG_WRN("SSE::ParticipantStream[%p] screen decoded, but agent is NULL", static_cast<void*>(this));
    return;
  }
  const Glintor::Decoder& d = decoder();
  // The agent gets the decoder's own pixel pointer; no copy is made here. Only images that reached
  // an agent are counted and timed, and refresh() relies on both values.
  m_agent->onScreenImage({d.image(), d.stride(), d.width(), d.height(), d.content().x, d.content().y,
                          d.content().width, d.content().height});
  ++m_images;
  m_lastImageMs = Utils::getUptimeMs();
}

void ParticipantStream::onCursor(const void* data, uint32_t size) {
  if (!m_agent) {
    LOG_WRN("SSE::ParticipantStream[%p] drop new cursror position, agent is NULL", static_cast<void*>(this));
    return;
  }
  // The division drops an incomplete record: 20 bytes give two cursors and the last 4 bytes are
  // ignored. Fewer than 8 bytes give an empty list, which the agent still receives; the copy is
  // skipped then because data() may be null.
  ScreenSharingEngine::CursorList cursors(size / 8);
  if (!cursors.empty()) std::memcpy(cursors.data(), data, cursors.size() * 8);
  m_agent->onCursor(cursors);
}

void ParticipantStream::onAppData(const void* data, uint32_t size) {
  if (!m_agent) {
    LOG_WRN("SSE::ParticipantStream[%p] ignore stream app data %u bytes, agent is NULL", static_cast<void*>(this),
            size);
    return;
  }
  m_agent->onStreamData(data, size, 0);
}

void ParticipantStream::onStreamProperty(uint32_t id, const void* data, uint32_t size) {
  if (!m_agent) {
    LOG_WRN("SSE::ParticipantStream[%p] ignore stream property %u, agent is NULL", static_cast<void*>(this), id);
    return;
  }
  m_agent->onStreamProperty(id, data, size);
}

void ParticipantStream::refresh() {
  const Glintor::Decoder& d = decoder();
  // Repeats the last picture once more than a second has passed since the agent got one: after an
  // image at 5000 ms, a call at 6000 does nothing and one at 6001 sends. At least one image must
  // have been given before. Changing the agent does not reset the count, so a later agent can be
  // served this way too.
  if (m_agent && d.ready() && m_images > 0 && Utils::getUptimeMs() - m_lastImageMs > kRefreshAfterMs) {
    LOG_DBG("SSE::ParticipantStream[%p] refresh deceded image for agent %p", static_cast<void*>(this),
            static_cast<void*>(m_agent));
    m_agent->onScreenImage({d.image(), d.stride(), d.width(), d.height(), d.content().x, d.content().y,
                          d.content().width, d.content().height});
    ++m_images;
    m_lastImageMs = Utils::getUptimeMs();
  }
  // Logged on each call, whether or not an image was repeated.
  LOG_EVT("SSE::ParticipantStream[%p] sent %u images to agent", static_cast<void*>(this), m_images);
}

}  // namespace gn::SSE
