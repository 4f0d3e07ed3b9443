/*
 * Carries the public video calls to the meeting session or to its video engine. Call control,
 * presenters and external capture go to the session; most device, rendering and dump calls go
 * through the proxy() helpers, which need both a session and an engine. When either is missing,
 * actions are dropped and queries give a neutral answer. Render frames take a shorter path: the
 * engine slot is fetched once at construction, and acquiring and releasing a frame use that slot
 * without locking the session. Calls that alter engine settings may need applyVideoSettings()
 * afterwards, which some make themselves and others leave to an apply flag.
 */
#include "meetingclient/src/headers/MeetingClient/proxies/MeetingVideoFeatureImpl.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/VideoEngineProxy.h"
#include "meetingclient/src/VideoEngineSlot.h"
#include "meetingclient/src/proxies/ApiLog.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"
#include "voip/vie/ViEEngine.h"

namespace tb::meeting {

using detail::logApiCall;

namespace {
// A layout-format record as its two numbers joined by a comma.
std::string tileText(const MeetingVideoFeature::TileSize& size) {
  return std::to_string(size.first) + "," + std::to_string(size.second);
}

// Gives null when the session is already gone, which the frame methods accept and treat as "no
// frame".
std::shared_ptr<VideoEngineSlot> videoSlotOf(const MeetingSessionProxy& owner) {
  auto session = owner.lockSession();
  return session ? session->videoEngineSlot() : nullptr;
}
}  // namespace

// The slot is read once, here, and not refreshed by the methods below. A feature built while no
// session exists therefore has no slot, and acquireRenderFrame() on it returns null.
MeetingVideoFeatureImpl::MeetingVideoFeatureImpl(MeetingSessionProxy* owner, std::string tag)
    : MeetingFeatureImpl(owner, std::move(tag)), m_frames(videoSlotOf(*owner)) {}

// Runs f on the engine and returns its result, or returns neutral when the session or its engine
// is missing. R is deduced from neutral, so f's result must convert to that type. The local
// pointers keep session and engine referenced until f returns.
template <class R, class F>
R MeetingVideoFeatureImpl::proxy(R neutral, F f) {
  auto session = owner()->lockSession();
  if (!session) return neutral;
  auto engine = session->videoEngine();
  if (!engine) return neutral;
  return f(*engine);
}

// Same path for calls without a result: f is skipped when there is no session or engine, and the
// caller is not told. Since f runs before this returns, the callers' lambdas may capture their
// parameters by reference.
template <class F>
void MeetingVideoFeatureImpl::proxy(F f) {
  auto session = owner()->lockSession();
  if (!session) return;
  if (auto engine = session->videoEngine()) f(*engine);
}

// --- calls and presenters ---

bool MeetingVideoFeatureImpl::start(int32_t kind, bool flag) {
  logApiCall(tag(), "start", kind, flag);
  auto session = owner()->lockSession();
  if (!session) return false;
  // Only kind 1 becomes true; any other number, such as 0 or 2, becomes false. The true returned
  // below means the request reached the session, not that video is running.
  session->startVideoCall(kind == 1, flag);
  return true;
}

// False means there was no session to stop; the session's own outcome is not reported.
bool MeetingVideoFeatureImpl::stop() {
  logApiCall(tag(), "stop");
  auto session = owner()->lockSession();
  if (!session) return false;
  session->stopVideoCall();
  return true;
}

void MeetingVideoFeatureImpl::enableAutoReceive(bool enable) {
  logApiCall(tag(), "enableAutoReceive", enable);
  if (auto session = owner()->lockSession()) session->enableAutoVideoReceive(enable);
}

bool MeetingVideoFeatureImpl::isAutoVideoReceiveEnabled() {
  auto session = owner()->lockSession();
  return session && session->isAutoVideoReceiveEnabled();
}

void MeetingVideoFeatureImpl::setConferenceMode(const types::ConferenceMode& mode) {
  logApiCall(tag(), "setConferenceMode", mode);
  if (auto session = owner()->lockSession()) session->setConferenceMode(mode);
}

// Without a session the answer is a default-constructed mode, which a caller cannot tell from a
// real one with the same content.
types::ConferenceMode MeetingVideoFeatureImpl::getConferenceMode() {
  auto session = owner()->lockSession();
  return session ? session->getConferenceMode() : types::ConferenceMode{};
}

void MeetingVideoFeatureImpl::setViewLayoutFormat(const TileSize& minimum, const TileSize& maximum) {
  logApiCall(tag(), "setViewLayoutFormat", tileText(minimum), tileText(maximum));
  if (auto session = owner()->lockSession()) session->setViewLayoutFormat(minimum, maximum);
}

void MeetingVideoFeatureImpl::setViewLayoutFlags(int32_t flags) {
  logApiCall(tag(), "setViewLayoutFlags", flags);
  if (auto session = owner()->lockSession()) session->setViewLayoutFlags(flags);
}

// head is both input and output. The session works on a 32-bit value, so a local copy stands
// between it and the pointer-sized variable of the caller. Without a session the result is 0 and
// *head is left untouched.
int32_t MeetingVideoFeatureImpl::getPresentersStackHead(uintptr_t* head) {
  auto session = owner()->lockSession();
  if (!session) return 0;
  // Only the low 32 bits go in: on a 64-bit platform 0x100000005 is passed as 5. A null head is
  // allowed and counts as 0.
  uint32_t value = head ? static_cast<uint32_t>(*head) : 0;
  int32_t result = session->getPresentersStackHead(&value);
  // The updated value is widened again, so the upper half of a 64-bit *head becomes zero. With a
  // null head the new value is dropped and only the result is returned.
  if (head) *head = value;
  return result;
}

std::vector<uint32_t> MeetingVideoFeatureImpl::getPresenters(int32_t first, int32_t count) {
  auto session = owner()->lockSession();
  return session ? session->getPresenters(first, count) : std::vector<uint32_t>{};
}

// The sign of steps gives the direction and its size the distance: 3 is passed as (true, 3), -3 as
// (false, 3) and 0 as (false, 0).
void MeetingVideoFeatureImpl::rewindSecondaryStreams(int32_t steps) {
  logApiCall(tag(), "rewindSecondaryStreams", steps);
  auto session = owner()->lockSession();
  if (!session) return;
  // Widening to 64 bits before taking the absolute value matters for the smallest int32_t:
  // -2147483648 has no positive 32-bit signed counterpart, but 2147483648 fits the uint32_t that
  // is passed on.
  session->rewindSecondaryStreams(steps > 0, static_cast<uint32_t>(std::llabs(static_cast<int64_t>(steps))));
}

bool MeetingVideoFeatureImpl::isVideoCallActive() {
  auto session = owner()->lockSession();
  return session && session->isVideoCallActive();
}

bool MeetingVideoFeatureImpl::isVideoEnabled() {
  auto session = owner()->lockSession();
  return session && session->isVideoEnabled();
}

void MeetingVideoFeatureImpl::enableVideo() {
  logApiCall(tag(), "enableVideo");
  if (auto session = owner()->lockSession()) session->enableVideo();
}

void MeetingVideoFeatureImpl::disableVideo(bool flag) {
  logApiCall(tag(), "disableVideo", flag);
  if (auto session = owner()->lockSession()) session->disableVideo(flag);
}

bool MeetingVideoFeatureImpl::isVideoProposed() {
  auto session = owner()->lockSession();
  return session && session->isVideoProposed();
}

void MeetingVideoFeatureImpl::rejectVideo() {
  logApiCall(tag(), "rejectVideo");
  if (auto session = owner()->lockSession()) session->rejectVideo();
}

bool MeetingVideoFeatureImpl::isVideoPresenter() {
  auto session = owner()->lockSession();
  return session && session->isVideoPresenter();
}

// SessionId 0 is the answer when there is no session.
types::SessionId MeetingVideoFeatureImpl::videoPresenter(uint32_t sourceType) {
  auto session = owner()->lockSession();
  return session ? session->videoPresenter(sourceType) : types::SessionId{0};
}

// The plain number from the public interface is wrapped as a SessionId, since the session looks
// sources up by that type.
int32_t MeetingVideoFeatureImpl::getVideoSource(uint32_t key) {
  auto session = owner()->lockSession();
  return session ? session->getVideoSource(types::SessionId{key}) : 0;
}

// Goes to the engine singleton and not through the session, so it works without a meeting. With no
// engine instance it does nothing.
void MeetingVideoFeatureImpl::rescanVideoDevices() {
  if (auto engine = gn::ViE::Engine::instance()) engine->onDevicesChanged();
}

// --- capture, rendering and dump ---

std::vector<gn::ViE::Device> MeetingVideoFeatureImpl::getVideoDevices() {
  return proxy(std::vector<gn::ViE::Device>{}, [](VideoEngineProxy& p) { return p.getCaptureDevices(); });
}

gn::ViE::Device MeetingVideoFeatureImpl::getCaptureDevice() {
  return proxy(gn::ViE::Device{}, [](VideoEngineProxy& p) { return p.getCaptureDevice(); });
}

// Starts capture at a requested size. The log carries the device's uniqueId in place of the whole
// device record.
void MeetingVideoFeatureImpl::startVideoCapturing(const gn::ViE::Device& device, uint32_t width, uint32_t height,
                                                  bool apply) {
  logApiCall(tag(), "startVideoCapturing", device.uniqueId, width, height, apply);
  proxy([&](VideoEngineProxy& p) {
    // Capture is changed first, so that the settings applied next already include it. With apply
    // false that step is left out, and a caller making several changes can have it done by the
    // last one.
    p.startVideoCapturing(device, width, height);
    if (apply) p.applyVideoSettings();
  });
}

// Same sequence as the overload above, but the caller picks a complete capability, for instance
// one from getDeviceCapabilities(), instead of a width and height.
void MeetingVideoFeatureImpl::startVideoCapturing(const gn::ViE::Device& device,
                                                  const gn::ViE::DevCapability& capability, bool apply) {
  logApiCall(tag(), "startVideoCapturing", device.uniqueId, capability.toString(), apply);
  proxy([&](VideoEngineProxy& p) {
    p.startVideoCapturing(device, capability);
    if (apply) p.applyVideoSettings();
  });
}

// Stopping follows the same order: the change first, then the settings if apply is set.
void MeetingVideoFeatureImpl::stopVideoCapturing(bool apply) {
  logApiCall(tag(), "stopVideoCapturing", apply);
  proxy([&](VideoEngineProxy& p) {
    p.stopVideoCapturing();
    if (apply) p.applyVideoSettings();
  });
}

bool MeetingVideoFeatureImpl::isVideoCapturingRequested() {
  return proxy(false, [](VideoEngineProxy& p) { return p.isVideoCapturingRequested(); });
}

gn::ViE::DevCapability MeetingVideoFeatureImpl::getCaptureCapability() {
  return proxy(gn::ViE::DevCapability{}, [](VideoEngineProxy& p) { return p.getCaptureCapability(); });
}

// An empty list can mean that the engine reported none or that no session or engine was there to
// ask.
std::vector<gn::ViE::DevCapability> MeetingVideoFeatureImpl::getDeviceCapabilities(const gn::ViE::Device& device) {
  return proxy(std::vector<gn::ViE::DevCapability>{},
               [&](VideoEngineProxy& p) { return p.getDeviceCapabilities(device); });
}

// The renderer is dropped without notice when no engine exists yet, so it has to be added again
// once there is one.
void MeetingVideoFeatureImpl::addVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer) {
  proxy([&](VideoEngineProxy& p) { p.addVideoRenderer(renderer); });
}

void MeetingVideoFeatureImpl::stopVideoRenderer(uint32_t sourceId) {
  logApiCall(tag(), "stopVideoRenderer", sourceId);
  proxy([&](VideoEngineProxy& p) { p.stopVideoRenderer(sourceId); });
}

void MeetingVideoFeatureImpl::removeVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer) {
  proxy([&](VideoEngineProxy& p) { p.removeVideoRenderer(renderer); });
}

gn::ViE::Statistics MeetingVideoFeatureImpl::getVideoStatistics() {
  return proxy(gn::ViE::Statistics{}, [](VideoEngineProxy& p) { return p.getVideoStatistics(); });
}

void MeetingVideoFeatureImpl::forceCaptureOveruse(bool on) {
  logApiCall(tag(), "forceCaptureOveruse", on);
  proxy([&](VideoEngineProxy& p) { p.forceCaptureOveruse(on); });
}

void MeetingVideoFeatureImpl::enableRenderOveruse(bool on) {
  logApiCall(tag(), "enableRenderOveruse", on);
  proxy([&](VideoEngineProxy& p) { p.enableRenderOveruse(on); });
}

ScreenSharingStats MeetingVideoFeatureImpl::getScreenSharingStats() {
  return proxy(ScreenSharingStats{}, [](VideoEngineProxy& p) { return p.getScreenSharingStats(); });
}

void MeetingVideoFeatureImpl::selectVideoPresenter(uint32_t sourceType, types::SessionId presenter) {
  logApiCall(tag(), "selectVideoPresenter", sourceType, presenter);
  proxy([&](VideoEngineProxy& p) { p.selectVideoPresenter(sourceType, presenter); });
}

// Locking and unlocking share one engine call that differs only in its last argument: true here,
// false in unlockVideoPresenter().
void MeetingVideoFeatureImpl::lockVideoPresenter(uint32_t sourceType) {
  logApiCall(tag(), "lockVideoPresenter", sourceType);
  proxy([&](VideoEngineProxy& p) { p.lockVideoPresenter(sourceType, true); });
}

void MeetingVideoFeatureImpl::unlockVideoPresenter(uint32_t sourceType) {
  logApiCall(tag(), "unlockVideoPresenter", sourceType);
  proxy([&](VideoEngineProxy& p) { p.lockVideoPresenter(sourceType, false); });
}

void MeetingVideoFeatureImpl::enableSelfView(bool on) {
  logApiCall(tag(), "enableSelfView", on);
  proxy([&](VideoEngineProxy& p) { p.enableSelfView(on); });
}

void MeetingVideoFeatureImpl::enableSelfMirroring(bool on) {
  logApiCall(tag(), "enableSelfMirroring", on);
  proxy([&](VideoEngineProxy& p) { p.enableSelfMirroring(on); });
}

// Logs just the number of entries; the map itself is passed to the engine in a single call, not as
// one call per source.
void MeetingVideoFeatureImpl::selectSourceQuality(const std::map<uint32_t, int32_t>& qualities) {
  logApiCall(tag(), "selectSourceQuality", qualities.size());
  proxy([&](VideoEngineProxy& p) { p.selectSourceQualities(qualities); });
}

void MeetingVideoFeatureImpl::selectSourceQuality(uint32_t sourceId, int32_t quality) {
  logApiCall(tag(), "selectSourceQuality", sourceId, quality);
  proxy([&](VideoEngineProxy& p) { p.selectSourceQuality(sourceId, quality); });
}

void MeetingVideoFeatureImpl::resetSourcesQuality() {
  logApiCall(tag(), "resetSourcesQuality");
  proxy([](VideoEngineProxy& p) { p.resetSourcesQuality(); });
}

// External capture is handled by the session, so this and the two capability methods below do not
// depend on a video engine being present.
void MeetingVideoFeatureImpl::enableExternalCapture(bool on) {
  logApiCall(tag(), "enableExternalCapture", on);
  if (auto session = owner()->lockSession()) session->enableExternalCapture(on);
}

void MeetingVideoFeatureImpl::setExternalDevCapability(const gn::ViE::DevCapability& capability) {
  if (auto session = owner()->lockSession()) session->setExternalDevCapability(capability);
}

gn::ViE::DevCapability MeetingVideoFeatureImpl::externalDevCapability() {
  auto session = owner()->lockSession();
  return session ? session->externalDevCapability() : gn::ViE::DevCapability{};
}

// The new format is always followed by applyVideoSettings(); there is no flag to postpone it as
// there is for capturing.
void MeetingVideoFeatureImpl::setRenderFormat(int32_t format) {
  logApiCall(tag(), "setRenderFormat", format);
  proxy([&](VideoEngineProxy& p) {
    p.setRenderFormat(format);
    p.applyVideoSettings();
  });
}

// Data, length, format and size are handed on as received, so they must already agree with each
// other. False means there was no session or that the session itself answered false.
bool MeetingVideoFeatureImpl::onExternalCaptureFrame(const uint8_t* data, uint32_t length, int32_t format,
                                                     int32_t width, int32_t height) {
  auto session = owner()->lockSession();
  return session && session->onExternalCaptureFrame(data, length, format, width, height);
}

void MeetingVideoFeatureImpl::promoteVideoGroup(int32_t group, bool flag) {
  logApiCall(tag(), "promoteVideoGroup", group, flag);
  if (auto session = owner()->lockSession()) session->promoteVideoGroup(group, flag);
}

void MeetingVideoFeatureImpl::enableBlackFrames(bool on) {
  logApiCall(tag(), "enableBlackFrames", on);
  if (auto session = owner()->lockSession()) session->enableBlackFrames(on);
}

// Without a session this answers true, whereas the other yes-or-no queries of this class answer
// false. Callers must not take a true here as proof that a session exists.
bool MeetingVideoFeatureImpl::isVideoAvailable() {
  auto session = owner()->lockSession();
  return !session || session->isVideoAvailable();
}

bool MeetingVideoFeatureImpl::isVideoEngineRunning() {
  return proxy(false, [](VideoEngineProxy& p) { return p.isVideoEngineRunning(); });
}

// Called for every drawn frame: no session lock, no proxy copy, no log line.
std::shared_ptr<gn::ViE::Frame> MeetingVideoFeatureImpl::acquireRenderFrame(uint32_t sourceId) {
  // A plain pointer is enough, because m_frames holds the slot for as long as this feature lives.
  const VideoEngineSlot* slot = m_frames.get();
  if (!slot) return nullptr;
  // The empty pointer is the neutral result for a slot without an engine. The slot is also passed
  // to the engine proxy, and the frame obtained is lent: it should go back through
  // releaseRenderFrame().
  return slot->withProxy(std::shared_ptr<gn::ViE::Frame>{},
                         [slot, sourceId](VideoEngineProxy& p) { return p.lentRenderFrame(*slot, sourceId); });
}

// Counterpart of acquireRenderFrame(): it hands the frame back through the same slot, again
// without locking the session. With no slot nothing could have been lent, so there is nothing to
// do.
void MeetingVideoFeatureImpl::releaseRenderFrame(const std::shared_ptr<gn::ViE::Frame>& frame) {
  if (const VideoEngineSlot* slot = m_frames.get())
    slot->withProxy([slot, &frame](VideoEngineProxy& p) { p.releaseLentRenderFrame(*slot, frame); });
}

// Applies the settings at once in both directions, when suspending and when resuming.
void MeetingVideoFeatureImpl::suspendFeed(bool suspend) {
  logApiCall(tag(), "suspendFeed");
  proxy([&](VideoEngineProxy& p) {
    p.suspendFeed(suspend);
    p.applyVideoSettings();
  });
}

// Passes the raw pointer on to the session and keeps no copy here, so this feature plays no part
// in the provider's lifetime.
void MeetingVideoFeatureImpl::setCaptureHandler(CaptureHandlerProvider* provider) {
  if (auto session = owner()->lockSession()) session->setCaptureHandler(provider);
}

void MeetingVideoFeatureImpl::configureVideoDump(const VideoDumpConfig& config) {
  logApiCall(tag(), "configureVideoDump");
  proxy([&](VideoEngineProxy& p) { p.configureVideoDump(config); });
}

// Uses the same engine call as configureVideoDump(), with a fresh config in which just the folder
// is taken from the caller.
void MeetingVideoFeatureImpl::setVideoDumpLocation(const std::string& folder) {
  logApiCall(tag(), "setVideoDumpLocation", folder);
  proxy([&](VideoEngineProxy& p) { p.configureVideoDump(VideoDumpConfig{folder, ""}); });
}

void MeetingVideoFeatureImpl::setVideoDumpMetadata(const std::string& metadata) {
  logApiCall(tag(), "setVideoDumpMetadata", metadata);
  proxy([&](VideoEngineProxy& p) { p.setVideoDumpMetadata(metadata); });
}

// Dropped silently when there is no engine, as are the other dump calls, so the log line alone
// does not show that a dump began.
void MeetingVideoFeatureImpl::startVideoDump() {
  logApiCall(tag(), "startVideoDump");
  proxy([](VideoEngineProxy& p) { p.startVideoDump(); });
}

void MeetingVideoFeatureImpl::stopVideoDump() {
  logApiCall(tag(), "stopVideoDump");
  proxy([](VideoEngineProxy& p) { p.stopVideoDump(); });
}

}  // namespace tb::meeting
