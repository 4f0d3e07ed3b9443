// The own call's controls and the forwards to the VoIP client's engines:
// the audio facade (devices, checks, volumes, voice quality, sound sharing,
// the file player) and the video facade's settings.
#include <cassert>
#include <tuple>

#include "common/Logger.h"
#include "meetingclient/src/CaptureHandler.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/VideoController.h"
#include "meetingclient/src/VoIPClientProxy.h"
#include "meetingclient/src/ScreenSharingController.h"
#include "voip/src/AudioEngine.h"
#include "voip/src/VoIPService.h"
#include "voip/videoengine/VideoEngine.h"

namespace tb {

namespace {

using SharedLock = std::shared_lock<std::shared_mutex>;
using UniqueLock = std::unique_lock<std::shared_mutex>;

}  // namespace

// Asks the VoIP client for the opposite of m_muted. The field is not written here, so two quick
// calls made before it changes request the same state. False means no active call or no VoIP
// client.
bool MeetingClient::toggleClientMute() {
  assert(isOnLoop());
  auto vc = voipClient();
  bool muted;
  {
    // Held just for the two reads; muteCall runs after the scope has released the lock.
    SharedLock guard(m_stateLock);
    if (!m_callActive || !vc) return false;
    muted = m_muted;
  }
  vc->muteCall(!muted);
  return true;
}

// Same scheme as toggleClientMute: m_held is read under the lock, the opposite is requested, and
// the field itself is left alone.
bool MeetingClient::toggleClientHold() {
  assert(isOnLoop());
  auto vc = voipClient();
  bool held;
  {
    SharedLock guard(m_stateLock);
    if (!m_callActive || !vc) return false;
    held = m_held;
  }
  vc->holdCall(!held);
  return true;
}

// Goes straight to the audio engine and is not stored in the session parameters. The next
// startMeetingSession sets the value from its own parameters again.
bool MeetingClient::setWelcomePromptEnabled(bool enabled) {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return false;
  m_voipClient->getAudioEngine()->setWelcomePromptEnabled(enabled);
  return true;
}

// --- audio ---

// The facade under the client lock, which the caller holds; null without a
// VoIP client.
#define QRV_AUDIO_LOCKED()              \
  SharedLock guard(m_clientLock);       \
  gn::AudioEngine* audio = m_voipClient ? m_voipClient->getAudioEngine() : nullptr

// The lock from the macro lasts until the method returns, so the list is built while the VoIP
// client cannot be replaced. An empty list can mean no devices or no VoIP client.
std::vector<gn::VoE::Device> MeetingClient::availablePlayoutDevices() const {
  QRV_AUDIO_LOCKED();
  return audio ? audio->playoutDevices() : std::vector<gn::VoE::Device>{};
}

std::vector<gn::VoE::Device> MeetingClient::availableRecordDevices() const {
  QRV_AUDIO_LOCKED();
  return audio ? audio->recordDevices() : std::vector<gn::VoE::Device>{};
}

void MeetingClient::checkPlayoutDevice(int32_t index) {
  QRV_AUDIO_LOCKED();
  if (audio) audio->checkPlayoutDevice(index);
}

void MeetingClient::checkRecordDevice(int32_t index) {
  QRV_AUDIO_LOCKED();
  if (audio) audio->checkRecordDevice(index);
}

void MeetingClient::stopPlayoutDevicesCheck() {
  QRV_AUDIO_LOCKED();
  if (audio) audio->stopPlayoutCheck();
}

void MeetingClient::stopRecordDevicesCheck() {
  QRV_AUDIO_LOCKED();
  if (audio) audio->stopRecordCheck();
}

// Selects the device and then tells the delegate. It avoids the macro on purpose of order: no
// client lock is held by this method during the callback. The delegate gets the requested index,
// whatever the engine made of it.
void MeetingClient::setPlayoutDevice(int32_t index) {
  auto vc = voipClient();
  if (!vc) return;
  vc->getAudioEngine()->selectPlayoutDevice(index, false);
  if (auto* d = getVoIPNotificationsDelegate()) d->onPlayoutDeviceSelected(index);
}

// Record counterpart of setPlayoutDevice, with the same order of selection first and callback
// second.
void MeetingClient::setRecordDevice(int32_t index) {
  auto vc = voipClient();
  if (!vc) return;
  vc->getAudioEngine()->selectRecordDevice(index, false);
  if (auto* d = getVoIPNotificationsDelegate()) d->onRecordDeviceSelected(index);
}

// Returns -1 without a VoIP client.
int32_t MeetingClient::getPlayoutDevice() const {
  QRV_AUDIO_LOCKED();
  return audio ? audio->playoutDevice() : -1;
}

int32_t MeetingClient::getRecordDevice() const {
  QRV_AUDIO_LOCKED();
  return audio ? audio->recordDevice() : -1;
}

// Returns 0 without a VoIP client, which a caller cannot tell from a volume of 0.
int32_t MeetingClient::getSpeakerVolume() const {
  QRV_AUDIO_LOCKED();
  return audio ? audio->playoutVolume() : 0;
}

int32_t MeetingClient::getMicrophoneVolume() const {
  QRV_AUDIO_LOCKED();
  return audio ? audio->recordVolume() : 0;
}

void MeetingClient::setSpeakerVolume(int32_t percent) {
  if (auto vc = voipClient()) vc->getAudioEngine()->setPlayoutVolume(percent);
}

void MeetingClient::setMicrophoneVolume(int32_t percent) {
  if (auto vc = voipClient()) vc->getAudioEngine()->setRecordVolume(percent);
}

void MeetingClient::restartAudioDevices() {
  QRV_AUDIO_LOCKED();
  if (audio) audio->restartDevices();
}

// False covers two cases: no VoIP client, or an engine that did not take the mode.
bool MeetingClient::setSoftMuteMode(uint32_t mode) {
  QRV_AUDIO_LOCKED();
  return audio && audio->setCaptureMixMode(static_cast<int32_t>(mode));
}

uint32_t MeetingClient::getSoftMuteMode() const {
  QRV_AUDIO_LOCKED();
  return audio ? static_cast<uint32_t>(audio->captureMixMode()) : 0;
}

// The engine takes the switch as a number, 1 for on and 0 for off, and its result is passed back.
bool MeetingClient::setSoundSharingEnabled(bool enabled) {
  QRV_AUDIO_LOCKED();
  return audio && audio->setSoundSharing(enabled ? 1 : 0);
}

bool MeetingClient::isSoundSharingEnabled() const {
  QRV_AUDIO_LOCKED();
  return audio && audio->isSoundSharing();
}

// Pausing is done through the engine's capture mix flag and leaves the sharing switch of
// setSoundSharingEnabled untouched.
bool MeetingClient::setSoundSharingPaused(bool paused) {
  QRV_AUDIO_LOCKED();
  return audio && audio->setCaptureMixFlag(paused ? 1 : 0);
}

// A flag other than 0 counts as paused; no VoIP client counts as not paused.
bool MeetingClient::isSoundSharingPaused() const {
  QRV_AUDIO_LOCKED();
  return audio && audio->captureMixFlag() != 0;
}

void MeetingClient::setSoundSharingDeviceName(const std::string& name) {
  QRV_AUDIO_LOCKED();
  if (audio) audio->forwardToEngine(name);
}

// Stops the file that is playing before it starts the next. An empty path therefore works as a
// plain stop, the same as stopAudioFile.
void MeetingClient::playAudioFile(const std::string& path, int32_t device, bool loop, float volumeScaling) {
  QRV_AUDIO_LOCKED();
  if (!audio) return;
  audio->stopPlayFile();
  if (!path.empty()) audio->playFile(path, device, loop, volumeScaling);
}

void MeetingClient::stopAudioFile() {
  QRV_AUDIO_LOCKED();
  if (audio) audio->stopPlayFile();
}

// Asks the shared voice engine instance and not this client's audio facade, so the answer can be
// true even when m_voipClient is null.
bool MeetingClient::isVoiceEngineActivated() const {
  SharedLock guard(m_clientLock);
  auto engine = gn::VoE::Engine::instance();
  return engine && engine->isActivated();
}

// Goes to the VoIPService singleton, so it works without a VoIP client and is not limited to this
// session. startAudioCall and stopAudioCall refuse to run while the engine is not activated.
void MeetingClient::setVoiceEngineActivated(bool activated) {
  gn::VoIPService::instance().setVoiceEngineActivated(activated);
}

void MeetingClient::enableAutomaticGainControl(bool enabled, int32_t mode) {
  QRV_AUDIO_LOCKED();
  if (audio) audio->setAutomaticGainControl(enabled, mode);
}

void MeetingClient::enableEchoCancellation(bool enabled, int32_t mode) {
  QRV_AUDIO_LOCKED();
  if (audio) audio->setEchoCancellation(enabled, mode);
}

void MeetingClient::enableNoiseSuppression(bool enabled, int32_t level) {
  QRV_AUDIO_LOCKED();
  if (audio) audio->setNoiseSuppression(enabled, level);
}

// Without a VoIP client both arguments keep the values they came with, so callers should
// initialise them. The echo cancellation and noise suppression getters behave the same way.
void MeetingClient::getAutomaticGainControl(bool& enabled, int32_t& mode) const {
  QRV_AUDIO_LOCKED();
  // std::tie assigns both references from the one value the engine returns, so flag and mode come
  // from the same call.
  if (audio) std::tie(enabled, mode) = audio->automaticGainControl();
}

void MeetingClient::getEchoCancellation(bool& enabled, int32_t& mode) const {
  QRV_AUDIO_LOCKED();
  if (audio) std::tie(enabled, mode) = audio->echoCancellation();
}

void MeetingClient::getNoiseSuppression(bool& enabled, int32_t& level) const {
  QRV_AUDIO_LOCKED();
  if (audio) std::tie(enabled, level) = audio->noiseSuppression();
}

void MeetingClient::setPlayoutEnabled(bool enabled) {
  if (auto vc = voipClient()) vc->getAudioEngine()->setPlayoutEnabled(enabled);
}

void MeetingClient::setRecordingEnabled(bool enabled) {
  if (auto vc = voipClient()) vc->getAudioEngine()->setRecordingEnabled(enabled);
}

// False can mean that playout is off or that there is no VoIP client.
bool MeetingClient::isPlayoutEnabled() const {
  QRV_AUDIO_LOCKED();
  return audio && audio->playoutEnabled();
}

bool MeetingClient::isRecordingEnabled() const {
  QRV_AUDIO_LOCKED();
  return audio && audio->recordingEnabled();
}

bool MeetingClient::getVoiceEngineFlag() const {
  QRV_AUDIO_LOCKED();
  return audio && audio->voiceEngineFlag();
}

#undef QRV_AUDIO_LOCKED

// --- video ---

bool MeetingClient::startVideoCapturing(const gn::ViE::Device& device, const gn::ViE::VideoFormat& format) {
  // Without a VoIP client the request is dropped and not remembered; it has to be repeated once a
  // client exists.
  auto vc = voipClient();
  if (!vc) return false;
  int32_t renderFormat;
  {
    // Copied under the lock and used after it, so no engine call is made while m_stateLock is
    // held.
    SharedLock guard(m_stateLock);
    renderFormat = m_renderFormat;
  }
  gn::VideoEngine* video = vc->getVideoEngine();
  // Set before the capture device, so the engine knows the wanted pixel format by the time it is
  // given the device.
  video->setRenderFormat(static_cast<gn::ViE::PixelFormat>(renderFormat));
  video->setCaptureDevice(device, format);
  return true;
}

std::vector<gn::ViE::Device> MeetingClient::getCaptureDevices() const {
  auto vc = voipClient();
  return vc ? vc->getVideoEngine()->getCaptureDevices() : std::vector<gn::ViE::Device>{};
}

std::vector<gn::ViE::VideoFormat> MeetingClient::getDeviceCapabilities(const gn::ViE::Device& device) const {
  auto vc = voipClient();
  return vc ? vc->getVideoEngine()->getCaptureCapabilities(device) : std::vector<gn::ViE::VideoFormat>{};
}

// Returns a default-constructed device without a VoIP client; getCaptureCapability does the same
// with the format.
gn::ViE::Device MeetingClient::getCaptureDevice() const {
  SharedLock guard(m_clientLock);
  return m_voipClient ? m_voipClient->getVideoEngine()->captureDevice() : gn::ViE::Device{};
}

gn::ViE::VideoFormat MeetingClient::getCaptureCapability() const {
  SharedLock guard(m_clientLock);
  return m_voipClient ? m_voipClient->getVideoEngine()->captureCapability() : gn::ViE::VideoFormat{};
}

// For callers that changed engine settings in several steps and want them applied. False means
// there was no VoIP client.
bool MeetingClient::applyVideoSettings() {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return false;
  m_voipClient->getVideoEngine()->applySettings();
  return true;
}

// Remembers the choice first and then passes it to a running engine. Without a VoIP client it is
// still kept, and startMeetingSession hands it over at the next start.
void MeetingClient::enableSelfView(bool on) {
  {
    std::unique_lock<std::shared_mutex> guard(m_stateLock);
    m_selfView = on;
  }
  // Taken after the scope above has released m_stateLock, so the two locks are never held together
  // here.
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  m_voipClient->getVideoEngine()->setSelfView(on);
  m_voipClient->getVideoEngine()->applySettings();
}

// Stored even without a VoIP client, like the self view, and pushed into the engine again by
// startMeetingSession.
void MeetingClient::enableSelfMirroring(bool on) {
  {
    std::unique_lock<std::shared_mutex> guard(m_stateLock);
    m_selfMirroring = on;
  }
  SharedLock guard(m_clientLock);
  if (m_voipClient) m_voipClient->getVideoEngine()->setSelfMirroring(on);
}

// False does not mean that the format was lost: it is stored first, and both startMeetingSession
// and startVideoCapturing pass the stored value to the engine.
bool MeetingClient::setRenderFormat(int32_t format) {
  {
    std::unique_lock<std::shared_mutex> guard(m_stateLock);
    m_renderFormat = format;
  }
  auto vc = voipClient();
  if (!vc) return false;
  vc->getVideoEngine()->setRenderFormat(static_cast<gn::ViE::PixelFormat>(format));
  return true;
}

// Renderers belong to the video controller. Before one exists the call does nothing, and the
// renderer has to be added again later.
void MeetingClient::addVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer) {
  if (auto video = getVideoController()) video->addVideoRenderer(renderer);
}

void MeetingClient::removeVideoRenderer(uint32_t streamIndex) {
  if (auto video = getVideoController()) video->removeVideoRenderer(streamIndex);
}

gn::ViE::Statistics MeetingClient::getVideoStatistics() const {
  auto vc = voipClient();
  return vc ? vc->getVideoEngine()->getStatistics() : gn::ViE::Statistics{};
}

void MeetingClient::forceCaptureOveruse(bool on) {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  m_voipClient->getVideoEngine()->forceCaptureOveruse(on);
  m_voipClient->getVideoEngine()->applySettings();
}

void MeetingClient::enableRenderOveruse(bool on) {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  m_voipClient->getVideoEngine()->setRenderOveruse(on);
  m_voipClient->getVideoEngine()->applySettings();
}

namespace {
// False, logged, when the engine refuses the quality.
bool storeSourceQuality(gn::VideoEngine& video, uint32_t source, int32_t quality) {
  // The engine refuses a quality by throwing. Turning that into false lets the map version go on
  // with its remaining entries.
  try {
    video.selectSourceQuality(source, quality);
    return true;
  } catch (const std::exception& e) {
    LOG_FLT("%s", e.what());
    return false;
  }
}
}  // namespace

// Stores the whole map and applies it once. With three entries of which the second is refused, the
// first and third are stored and one applySettings follows. An empty map returns before the lock.
void MeetingClient::selectSourceQualities(const std::map<uint32_t, int32_t>& qualities) {
  if (qualities.empty()) return;
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  gn::VideoEngine& video = *m_voipClient->getVideoEngine();
  for (const auto& [source, quality] : qualities) storeSourceQuality(video, source, quality);
  video.applySettings();
}

void MeetingClient::selectSourceQuality(uint32_t source, int32_t quality) {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  gn::VideoEngine& video = *m_voipClient->getVideoEngine();
  // A refused quality changed nothing, so applying is skipped.
  if (storeSourceQuality(video, source, quality)) video.applySettings();
}

void MeetingClient::resetSourcesQuality() {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  m_voipClient->getVideoEngine()->resetSourcesQuality();
  m_voipClient->getVideoEngine()->applySettings();
}

bool MeetingClient::getVideoEngineFlag() const {
  auto vc = voipClient();
  return vc && vc->getVideoEngine()->isEngineStarted();
}

// The lock covers the lookup and not the use of the frame. Callers hand the frame back through
// releaseRenderFrame when they are done, and must expect null, which is also the result without a
// VoIP client.
std::shared_ptr<gn::ViE::Frame> MeetingClient::lockRenderFrame(uint32_t sourceType) const {
  SharedLock guard(m_clientLock);
  return m_voipClient ? m_voipClient->getVideoEngine()->getRenderFrame(sourceType) : nullptr;
}

// Returns 0 when the VoIP client has gone since the frame was taken; the caller's shared pointer
// is then all that is left to drop.
int32_t MeetingClient::releaseRenderFrame(const std::shared_ptr<gn::ViE::Frame>& frame) const {
  SharedLock guard(m_clientLock);
  return m_voipClient ? m_voipClient->getVideoEngine()->releaseRenderFrame(frame) : 0;
}

// The first slot wins: a null slot, or a call made after one is set, changes nothing. The
// exclusive lock keeps two callers from both passing the test.
void MeetingClient::lendFramesThrough(const std::shared_ptr<VideoEngineSlot>& slot) {
  UniqueLock guard(m_clientLock);
  if (!slot || m_frameLender.load(std::memory_order_relaxed)) return;
  // The shared pointer keeps the slot alive for the raw pointer in m_frameLender, so it is stored
  // before that pointer is published.
  m_frameSlot = slot;
  m_frameLender.store(slot.get(), std::memory_order_relaxed);
}

// Inside a visit of the lending slot: the VoIP client cannot go before the
// visit has left (see cleanupSessionState), and the visit's entry orders
// this read after its last change.
std::shared_ptr<gn::ViE::Frame> MeetingClient::lentRenderFrame(uint32_t sourceType) const {
  return m_voipClient ? m_voipClient->getVideoEngine()->getRenderFrame(sourceType) : nullptr;
}

// Bound by the same rule as lentRenderFrame: call it just inside a visit of the lending slot,
// since m_voipClient is read here without m_clientLock.
int32_t MeetingClient::releaseLentRenderFrame(const std::shared_ptr<gn::ViE::Frame>& frame) const {
  return m_voipClient ? m_voipClient->getVideoEngine()->releaseRenderFrame(frame) : 0;
}

void MeetingClient::suspendFeed(bool on) {
  SharedLock guard(m_clientLock);
  if (m_voipClient) m_voipClient->getVideoEngine()->suspendFeed(on);
}

void MeetingClient::rewindSecondaryStreams(bool forward, uint32_t steps) {
  SharedLock guard(m_clientLock);
  if (m_voipClient) m_voipClient->getVideoEngine()->rewindSecondaryStreams(forward, steps);
}

// Without a VoIP client the result is 0 and presenter is not written, so its value should not be
// used then.
int32_t MeetingClient::getPresentersStackHead(uint32_t& presenter) const {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return 0;
  return m_voipClient->getVideoEngine()->getCurrentPresenter(presenter);
}

std::vector<uint32_t> MeetingClient::getPresenters(int32_t first, int32_t count) const {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return {};
  return m_voipClient->getVideoEngine()->getPresenters(static_cast<uint32_t>(first), static_cast<uint32_t>(count));
}

// Keeps the choice in m_externalCapture even without a VoIP client, then switches a running
// engine. The state lock is released before the client lock is taken.
void MeetingClient::enableExternalCapture(bool on) {
  {
    std::unique_lock<std::shared_mutex> guard(m_stateLock);
    m_externalCapture = on;
  }
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  gn::VideoEngine& video = *m_voipClient->getVideoEngine();
  // The setter takes two values, so the current externalFrame is read back and passed in again;
  // switching capture on or off leaves it as it was.
  video.setExternalCapture(on, video.settings().externalFrame);
  video.applySettings();
}

gn::ViE::DevCapability MeetingClient::externalDevCapability() const {
  SharedLock guard(m_clientLock);
  return m_voipClient ? m_voipClient->getVideoEngine()->externalCapability() : gn::ViE::DevCapability{};
}

void MeetingClient::setExternalDevCapability(const gn::ViE::DevCapability& capability) {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  m_voipClient->getVideoEngine()->setExternalCapability(capability);
  m_voipClient->getVideoEngine()->applySettings();
}

// Passes one frame into the engine while holding the client lock shared, so an exclusive holder
// waits until the push has returned. False means no VoIP client or a frame the engine did not
// take.
bool MeetingClient::onExternalCaptureFrame(const uint8_t* data, uint32_t length, int32_t format, int32_t width,
                                           int32_t height) {
  SharedLock guard(m_clientLock);
  return m_voipClient &&
         m_voipClient->getVideoEngine()->pushExternalFrame(data, length, static_cast<gn::ViE::PixelFormat>(format),
                                                           width, height);
}

// The engine gets a raw pointer, so the handler must stay alive until another one, or null, is
// set. Null removes it, which is how stopVideoDump detaches the dump handler.
void MeetingClient::setCaptureHandler(gn::ViE::CaptureCallback* handler) {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  m_voipClient->getVideoEngine()->setCaptureHandler(handler);
  m_voipClient->getVideoEngine()->applySettings();
}

void MeetingClient::setViewLayoutFormat(const std::pair<uint32_t, uint32_t>& minimum,
                                        const std::pair<uint32_t, uint32_t>& maximum) {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  // The engine rejects a bad range by throwing. The error is logged and the method returns before
  // applySettings, so a refused format triggers no apply.
  try {
    m_voipClient->getVideoEngine()->setViewLayoutFormat(minimum, maximum);
  } catch (const std::exception& e) {
    LOG_WRN("setViewLayoutFormat: %s", e.what());
    return;
  }
  m_voipClient->getVideoEngine()->applySettings();
}

void MeetingClient::setViewLayoutFlags(int32_t flags) {
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  m_voipClient->getVideoEngine()->setViewLayoutFlags(static_cast<uint32_t>(flags));
  m_voipClient->getVideoEngine()->applySettings();
}

// Prefers the handler given to this client and falls back to the shared instance. Clients without
// their own therefore share one handler, and with it the state that the dump methods test.
VideoCaptureHandler& MeetingClient::captureHandler() const {
  return m_dumpHandler ? *m_dumpHandler : VideoCaptureHandler::instance();
}

// Installs the dump handler where needed, starts the dump and reports the outcome to the video
// delegate. The return value matches the callback: true with onVideoDumpStarted, false with
// onVideoDumpStartFailed.
bool MeetingClient::startVideoDump() {
  VideoCaptureHandler& handler = captureHandler();
  // A handler that is already processing is taken to be installed. Otherwise it goes in before
  // startDump, so that it is in place when the dump begins.
  if (!handler.isProcessing()) setCaptureHandler(&handler);
  bool started = handler.startDump();
  if (auto* d = getVideoDelegate()) {
    if (started)
      d->onVideoDumpStarted();
    else
      d->onVideoDumpStartFailed(0);
  }
  return started;
}

// Ends the dump and tells the delegate, even if no dump was running.
void MeetingClient::stopVideoDump() {
  VideoCaptureHandler& handler = captureHandler();
  handler.stopDump();
  // Tested after stopDump, whose effect on the handler counts here. The handler stays installed
  // while it is still active or processing, since other work may depend on it.
  if (!handler.isActive() && !handler.isProcessing()) setCaptureHandler(nullptr);
  if (auto* d = getVideoDelegate()) d->onVideoDumpStopped();
}

// --- screen sharing ---

std::shared_ptr<ScreenSharingController> MeetingClient::sharingInCall() const {
  // Gate for the sharing methods below. Null means no active call, no VoIP client or no
  // controller, and they all turn it into false without saying which it was.
  if (!isCallActive() || !voipClient()) return nullptr;
  return getScreenSharingController();
}

bool MeetingClient::directorRequest(types::SessionId target) {
  // A missing target is refused before the call state is looked at; requestWhiteboardAction does
  // the same.
  auto sharing = target == kNoSession ? nullptr : sharingInCall();
  if (!sharing) return false;
  sharing->directorRequest(target);
  return true;
}

bool MeetingClient::requestWhiteboardAction(types::SessionId target, types::WhiteboardAction action) {
  auto sharing = target == kNoSession ? nullptr : sharingInCall();
  if (!sharing) return false;
  sharing->requestWhiteboardAction(target, action);
  return true;
}

// Returns the controller's own answer, so false can also mean that it declined. Most of the
// methods below return true once the call is handed on.
bool MeetingClient::startPresenting(bool force) {
  auto sharing = sharingInCall();
  return sharing && sharing->startPresenting(force);
}

bool MeetingClient::stopScreenSharing() {
  auto sharing = sharingInCall();
  return sharing && sharing->stopScreenSharing(false);
}

// True says that the mode reached the controller and not that the mode has taken effect.
bool MeetingClient::setScreenMode(int32_t mode) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->setMode(mode);
  return true;
}

bool MeetingClient::setWhiteboardSize(int32_t width, int32_t height) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->setWhiteboardSize(width, height);
  return true;
}

bool MeetingClient::setRemoteWhiteboardAllowed(bool allowed) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->setRemoteWhiteboardAllowed(allowed);
  return true;
}

// False outside a call, so a false here does not prove whiteboard mode; isWhiteboardMode has to be
// asked separately.
bool MeetingClient::isScreenMode() const {
  auto sharing = sharingInCall();
  return sharing && sharing->isScreenMode();
}

bool MeetingClient::isWhiteboardMode() const {
  auto sharing = sharingInCall();
  return sharing && sharing->isWhiteboardMode();
}

bool MeetingClient::isRemoteWhiteboardAllowed() const {
  auto sharing = sharingInCall();
  return sharing && sharing->isRemoteWhiteboardAllowed();
}

// Clears the current director before promoting the new one, so the old role is gone when the
// promotion is made. Swapping the two calls would clear the director just promoted. Unlike
// directorRequest, kNoSession is not refused here.
bool MeetingClient::directorPromote(types::SessionId target) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->clearDirector();
  sharing->directorPromote(target);
  return true;
}

bool MeetingClient::directorPromoteStatus(types::SessionId target, uint32_t status) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->directorPromoteStatus(target, status);
  return true;
}

// Hands one key event to the controller unchanged. Nothing is queued: outside a call the event is
// lost and false tells the caller so. The mouse and scroll wheel methods work the same way.
bool MeetingClient::directorKeyboardData(types::SessionId to, const std::string& characters, int32_t keyCode,
                                         bool keyDown, bool autoRepeat, uint32_t modifiers) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->directorKeyboardData(to, characters, keyCode, keyDown, autoRepeat, modifiers);
  return true;
}

bool MeetingClient::directorMouseData(types::SessionId to, int32_t eventType, int32_t button, int32_t clickCount,
                                      int32_t x, int32_t y, uint32_t flags) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->directorMouseData(to, eventType, button, clickCount, x, y, flags);
  return true;
}

bool MeetingClient::directorScrollWheelData(types::SessionId to, int32_t value, int32_t delta, uint32_t flags) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->directorScrollWheelData(to, value, delta, flags);
  return true;
}

// Takes no text: the caller names the receiver, and the clipboard content is left to the
// controller.
bool MeetingClient::directorClipboardContent(types::SessionId to) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->directorClipboardContent(to);
  return true;
}

bool MeetingClient::directorCancelRemoteControl(types::SessionId id) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->directorCancelRemoteControl(id);
  return true;
}

// Counterpart of presenterReleaseControl. Neither checks the session id, and true means just that
// the controller was called.
bool MeetingClient::presenterTakeControl(types::SessionId to) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->presenterTakeControl(to);
  return true;
}

bool MeetingClient::presenterReleaseControl(types::SessionId to) {
  auto sharing = sharingInCall();
  if (!sharing) return false;
  sharing->presenterReleaseControl(to);
  return true;
}

}  // namespace tb
