/*
 * Collects the video settings wanted for one session and hands them to that session's media
 * dispatcher. Setters edit one record and raise a changed flag; applySettings logs the
 * differences, passes the whole record on and lowers the flag, so a setter has no effect on the
 * call until then. Requests for frames, presenters and statistics bypass the record: each looks up
 * the call's video channel afresh and falls back to a default without one. The agent is kept apart
 * under its own lock, because it is read on another thread than the one that sets it.
 */
#include "voip/videoengine/VideoEngine.h"

#include <string>

#include "common/Exception.h"
#include "common/Logger.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/MediaEngine.h"
#include "voip/src/OLCManager.h"
#include "voip/vie/ViEChannel.h"

namespace gn {

namespace {

// The pointer leads into the device's own string, so it is good just while that device lives and
// is unchanged.
const char* deviceName(const ViE::Device& device) { return device.name.empty() ? "NONE" : device.name.c_str(); }

// Compares the pixel pointer and the description, not the picture. New pixels written into the
// same buffer therefore still count as the same frame, while an equal picture at another address
// does not.
bool sameFrame(const ViE::FrameBuffer& a, const ViE::FrameBuffer& b) {
  return a.pixels() == b.pixels() && a.size == b.size && a.pixelFormat == b.pixelFormat && a.width == b.width &&
         a.height == b.height;
}

void logFlag(const char* item, bool from, bool to) {
  if (from != to) LOG_EVT(" - %s: [%d] => [%d]", item, from ? 1 : 0, to ? 1 : 0);
}

void logTile(const char* item, const VideoEngine::TileSize& from, const VideoEngine::TileSize& to) {
  if (from != to) LOG_EVT(" - %s: [%u,%u] => [%u,%u]", item, from.first, from.second, to.first, to.second);
}

// One line per item that differs, in the record's order; `from` is what the
// dispatcher applied, `to` the wanted record.
void logDifferences(const VideoEngine::Settings& from, const VideoEngine::Settings& to) {
  if (from.captureDevice != to.captureDevice)
    LOG_EVT(" - capture device: [%s] => [%s]", deviceName(from.captureDevice), deviceName(to.captureDevice));
  if (from.captureCapability != to.captureCapability)
    LOG_EVT(" - capture capability: [%s] => [%s]", from.captureCapability.toString().c_str(),
            to.captureCapability.toString().c_str());
  if (from.viewLayout != to.viewLayout)
    LOG_EVT(" - view layout: [%s] => [%s]", ViE::viewLayoutName(from.viewLayout), ViE::viewLayoutName(to.viewLayout));
  if (from.viewLayoutFlags != to.viewLayoutFlags)
    LOG_EVT(" - view layout flags: [0x%x] => [0x%x]", from.viewLayoutFlags, to.viewLayoutFlags);
  if (from.renderFormat != to.renderFormat)
    LOG_EVT(" - render format: [%s] => [%s]", ViE::pixelFormatName(from.renderFormat),
            ViE::pixelFormatName(to.renderFormat));
  if (from.numberOfReceiveStreams != to.numberOfReceiveStreams)
    LOG_EVT(" - number of receive streams: [%u] => [%u]", from.numberOfReceiveStreams, to.numberOfReceiveStreams);
  logFlag("discard primary stream", from.discardPrimaryStream, to.discardPrimaryStream);
  // Looks at the wanted record alone, because this is a one-time request and not a state to
  // compare with the applied one.
  if (to.forceRefresh) LOG_EVT(" - force refresh: %d", 1);
  logTile("min tile size", from.minTileSize, to.minTileSize);
  logTile("max tile size", from.maxTileSize, to.maxTileSize);
  if (from.externalCapability != to.externalCapability)
    LOG_EVT(" - external capability: [%s] => [%s]", from.externalCapability.toString().c_str(),
            to.externalCapability.toString().c_str());
  logFlag("external capture", from.externalCapture, to.externalCapture);
  logFlag("spectator mode", from.spectatorMode, to.spectatorMode);
  logFlag("self view stream", from.selfViewStream, to.selfViewStream);
  logFlag("self mirroring", from.selfMirroring, to.selfMirroring);
  if (from.captureCallback != to.captureCallback)
    LOG_EVT(" - capture callback: [%p] => [%p]", static_cast<void*>(from.captureCallback),
            static_cast<void*>(to.captureCallback));
  logFlag("capture overuse", from.captureOveruse, to.captureOveruse);
  logFlag("render overuse", from.renderOveruse, to.renderOveruse);
  logFlag("capture overuse handling", from.captureOveruseHandling, to.captureOveruseHandling);
  logFlag("render overuse handling", from.renderOveruseHandling, to.renderOveruseHandling);
  logFlag("conference mode changed", from.conferenceModeChanged, to.conferenceModeChanged);
  if (from.sourcesQuality != to.sourcesQuality) LOG_EVT(" - sources quality changed");
  if (from.feedSuspended != to.feedSuspended) LOG_EVT(" - feed is %s", to.feedSuspended ? "suspened" : "allowed");
}

// The quality names of selectSourceQuality's argument.
const char* const kSourceQualityNames[] = {"default", "180p", "360p", "720p"};

}  // namespace

void VideoEngine::setCaptureDevice(const ViE::Device& device, const ViE::DevCapability& capability) {
  m_settings.captureDevice = device;
  m_settings.captureCapability = capability;
  m_changed = true;
}

void VideoEngine::setStreamsLayout(int32_t layout, uint32_t streams, bool discardPrimary, bool forceRefresh) {
  // Checked before anything is stored, so a refused call leaves the record and the changed flag as
  // they were. 1 and 25 pass, 0 and 26 throw.
  if (streams < 1 || streams > 25) throw VoIPException("Number of video streams is out of borders");
  const auto viewLayout = static_cast<ViE::ViewLayout>(layout);
  // A repeat of the same three values without forceRefresh skips the store, so a refresh asked for
  // earlier and not yet applied stays set.
  if (viewLayout != m_settings.viewLayout || streams != m_settings.numberOfReceiveStreams ||
      discardPrimary != m_settings.discardPrimaryStream || forceRefresh) {
    m_settings.viewLayout = viewLayout;
    m_settings.numberOfReceiveStreams = streams;
    m_settings.discardPrimaryStream = discardPrimary;
    m_settings.forceRefresh = forceRefresh;
  }
  // Outside the comparison on purpose: even a call that repeats the current layout makes the next
  // applySettings reach the dispatcher.
  m_settings.conferenceModeChanged = true;
  m_changed = true;
}

void VideoEngine::setViewLayoutFlags(uint32_t flags) {
  if (flags == m_settings.viewLayoutFlags) return;
  m_settings.viewLayoutFlags = flags;
  m_changed = true;
}

void VideoEngine::setRenderFormat(ViE::PixelFormat format) {
  if (format == m_settings.renderFormat) return;
  m_settings.renderFormat = format;
  m_changed = true;
}

void VideoEngine::setTileSizes(const TileSize& minimum, const TileSize& maximum) {
  // Throws before either size is stored, so the minimum and maximum in the record stay a matching
  // pair.
  if (maximum.second < minimum.second) throw VoIPException("Wrong tile sizes order");
  if (minimum == m_settings.minTileSize && maximum == m_settings.maxTileSize) return;
  m_settings.minTileSize = minimum;
  m_settings.maxTileSize = maximum;
  m_changed = true;
}

void VideoEngine::selectSourceQuality(uint32_t source, int32_t quality) {
  // Must come first: quality is later turned into a tier and used as an index into the four names.
  // 4 or -1 throws and leaves the presets alone.
  if (quality < 0 || quality > 3) Exception::raise("Unknown source quality [" + std::to_string(quality) + "]");
  auto& presets = m_settings.sourcesQuality;
  auto it = presets.find(source);
  bool changed = false;
  // The default is kept as a missing entry, not as a value, so resetting a source that has no
  // preset changes nothing and is not logged.
  if (quality == 0) {
    if (it != presets.end()) {
      presets.erase(it);
      changed = true;
    }
  } else {
    // 1 "180p", 2 "360p", 3 "720p": the tiers count the other way.
    const auto tier = static_cast<ViE::Quality>(3 - quality);
    // Quality 1 becomes tier 2 and quality 3 becomes tier 0. Asking again for the stored tier
    // leaves the changed flag alone.
    if (it == presets.end() || it->second != tier) {
      presets[source] = tier;
      changed = true;
    }
  }
  if (!changed) return;
  LOG_EVT("Selecting %s quality for source(%u)", kSourceQualityNames[quality], source);
  m_changed = true;
}

void VideoEngine::resetSourcesQuality() {
  LOG_EVT("Discarding all sources quality presets");
  m_settings.sourcesQuality.clear();
  m_changed = true;
}

void VideoEngine::setExternalCapability(const ViE::DevCapability& capability) {
  if (capability == m_settings.externalCapability) return;
  m_settings.externalCapability = capability;
  m_changed = true;
}

void VideoEngine::setExternalCapture(bool enabled, const ViE::FrameBuffer& frame) {
  // Both the switch and the frame must match to skip. Turning capture off with another frame still
  // stores that frame.
  if (enabled == m_settings.externalCapture && sameFrame(frame, m_settings.externalFrame)) return;
  m_settings.externalCapture = enabled;
  m_settings.externalFrame = frame;
  m_changed = true;
}

void VideoEngine::setCaptureCallback(ViE::CaptureCallback* callback) {
  // Callbacks are compared by address. The pointer is stored as it is, so the callback must stay
  // alive while the record or the dispatcher may use it.
  if (callback == m_settings.captureCallback) return;
  m_settings.captureCallback = callback;
  m_changed = true;
}

void VideoEngine::forceCaptureOveruse(bool on) {
  if (on == m_settings.captureOveruse) return;
  m_settings.captureOveruse = on;
  m_changed = true;
}

void VideoEngine::enableRenderOveruseHandling(bool on) {
  if (on == m_settings.renderOveruseHandling) return;
  m_settings.renderOveruseHandling = on;
  m_changed = true;
}

void VideoEngine::enableSelfView(bool on) {
  if (on == m_settings.selfViewStream) return;
  m_settings.selfViewStream = on;
  m_changed = true;
}

void VideoEngine::enableSelfMirroring(bool on) {
  if (on == m_settings.selfMirroring) return;
  m_settings.selfMirroring = on;
  m_changed = true;
}

void VideoEngine::suspendFeed(bool on) {
  if (on == m_settings.feedSuspended) return;
  m_settings.feedSuspended = on;
  m_changed = true;
}

VideoEngine::Agent::~Agent() {
  // The pointer is null once the facade has gone or has replaced this agent, and then there is
  // nothing to uninstall. Otherwise install makes the facade drop its raw pointer to this object.
  if (m_facade) m_facade->install(nullptr, nullptr);
}

VideoEngine::~VideoEngine() {
  std::lock_guard<std::mutex> guard(m_agentLock);
  // The agent may outlive the facade; without this its destructor would call install on a
  // destroyed object.
  if (m_agent) m_agent->m_facade = nullptr;
}

void VideoEngine::install(Agent* agent, const std::shared_ptr<Agent>& shared) {
  std::lock_guard<std::mutex> guard(m_agentLock);
  // The replaced agent must forget this facade, or its later destruction would uninstall the new
  // agent. Installing the same agent again keeps its link.
  if (m_agent && m_agent != agent) m_agent->m_facade = nullptr;
  m_agent = agent;
  m_sharedAgent = shared;
  // An empty weak pointer looks the same as an expired one, so this flag tells an unshared agent
  // from a shared one whose owner has let go.
  m_agentShared = shared != nullptr;
  if (m_agent) m_agent->m_facade = this;
}

void VideoEngine::setAgent(Agent* agent) { install(agent, nullptr); }

void VideoEngine::setAgent(const std::shared_ptr<Agent>& agent) { install(agent.get(), agent); }

VideoEngine::Agent* VideoEngine::agent() const {
  std::lock_guard<std::mutex> guard(m_agentLock);
  return m_agent;
}

std::shared_ptr<VideoEngine::Agent> VideoEngine::agentRef() const {
  std::lock_guard<std::mutex> guard(m_agentLock);
  // Gives null once the last owner has let go, even while m_agent still holds the address, so a
  // caller cannot pick up an agent that is being destroyed.
  if (m_agentShared) return m_sharedAgent.lock();
  // The aliasing constructor with an empty owner gives a non-null pointer that owns nothing. It
  // does not prolong the agent's life, so the owner of an unshared agent must keep it alive during
  // the call.
  return m_agent ? std::shared_ptr<Agent>(std::shared_ptr<Agent>(), m_agent) : nullptr;
}

bool VideoEngine::knowsParticipant(uint32_t id) const {
  // Holds a shared agent through the question and asks it after m_agentLock is released, so
  // acceptsVideo may itself call agent(). A shared agent whose owner has let go counts as none,
  // and the answer is true.
  auto agent = agentRef();
  return !agent || agent->acceptsVideo(id);
}

std::vector<ViE::Device> VideoEngine::getCaptureDevices() const {
  auto engine = ViE::Engine::instance();
  return engine ? engine->getDevices() : std::vector<ViE::Device>();
}

std::vector<ViE::DevCapability> VideoEngine::getCaptureCapabilities(const ViE::Device& device) const {
  auto engine = ViE::Engine::instance();
  return engine ? engine->getDeviceCapabilities(device) : std::vector<ViE::DevCapability>();
}

bool VideoEngine::isEngineStarted() const {
  auto engine = ViE::Engine::instance();
  return engine && engine->isStarted();
}

std::shared_ptr<ViE::Channel> VideoEngine::channel() const {
  auto dispatcher = m_session ? OLCManager::instance().findDispatcher(m_session) : nullptr;
  // Null when there is no session, no dispatcher, no engine under key 8, or one that is not a
  // ViE::Channel. Nothing is cached, so each request sees the call's present channel, and the
  // shared pointer holds it until the request ends.
  return dispatcher ? std::dynamic_pointer_cast<ViE::Channel>(dispatcher->getMediaEngine(8)) : nullptr;
}

std::shared_ptr<ViE::Frame> VideoEngine::getRenderFrame(uint32_t sourceType) const {
  auto c = channel();
  return c ? c->renderFrame(sourceType) : nullptr;
}

int32_t VideoEngine::releaseRenderFrame(const std::shared_ptr<ViE::Frame>& frame) const {
  auto c = channel();
  // 0 also stands for no channel, so the result alone does not show that a frame was released.
  return c ? c->releaseRenderFrame(frame) : 0;
}

bool VideoEngine::pushExternalFrame(const uint8_t* data, uint32_t length, ViE::PixelFormat format, int32_t width,
                                    int32_t height) const {
  auto c = channel();
  // false means either that there is no channel or that the channel did not take the frame.
  return c && c->deliverExternalFrame(data, length, format, width, height);
}

std::vector<uint32_t> VideoEngine::getPresenters(uint32_t offset, uint32_t limit) const {
  auto c = channel();
  return c ? c->getPresentersSnapshot(offset, limit) : std::vector<uint32_t>();
}

int32_t VideoEngine::getCurrentPresenter(uint32_t& presenter) const {
  // Set before the lookup, so the caller does not read an old id when there is no channel.
  presenter = 0;
  auto c = channel();
  return c ? c->getCurrentPresenter(presenter) : 0;
}

void VideoEngine::rewindSecondaryStreams(bool forward, uint32_t positions) const {
  if (auto c = channel()) c->rewindPresenters(forward, positions);
}

void VideoEngine::selectPresenter(uint32_t sourceType, uint32_t owner) const {
  if (sourceType == 256) return;
  if (auto c = channel()) c->selectPresenter(sourceType, owner);
}

VideoEngine::Statistics VideoEngine::getStatistics() const {
  auto c = channel();
  return c ? c->getStatistics() : Statistics();
}

int32_t VideoEngine::applySettings() {
  // Repeated calls cost nothing: after one apply the next returns 0 here until a setter raises the
  // flag again.
  if (!m_changed) return 0;
  LOG_EVT("Updating video settings:");
  auto dispatcher = m_session ? OLCManager::instance().findDispatcher(m_session) : nullptr;
  // The comparison needs the dispatcher's applied record, so it is skipped when event logging is
  // off. Without a dispatcher the wanted record is compared with default settings.
  if (Log::Logger* log = Log::published(); log && (log->mask() & Log::EVT))
    logDifferences(dispatcher ? dispatcher->videoSettings() : Settings(), m_settings);
  // Lowered whatever the dispatcher answers, and without a dispatcher too. The record keeps its
  // values, but the next applySettings does nothing until a setter marks it again.
  m_changed = false;
  const int32_t result = dispatcher ? dispatcher->applyVideoSettings(m_settings) : 0;
  // Cleared after the hand-over, so that the dispatcher still sees the request once. Cleared
  // earlier, the refresh would be lost; left set, each later apply would refresh again.
  m_settings.forceRefresh = false;
  return result;
}

}  // namespace gn
