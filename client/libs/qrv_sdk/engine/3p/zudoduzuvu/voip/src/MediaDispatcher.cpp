/*
 * Keeps a call's media engines in a map by key and carries work to and from them. Most calls from
 * the session post a job to the service's event loop, which looks its engine up again when it
 * runs; the relay methods go the other way, from a channel to the client's audio or video agent.
 * m_lock guards the engine map, the session and the call state, m_settingsLock the video settings
 * with their flags, and m_timerLock the level timer. Where locks nest, m_lock is taken first.
 */
#include "voip/src/MediaDispatcher.h"

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "voip/src/AudioEngine.h"
#include "voip/src/MediaEngine.h"
#include "voip/src/VoIPClient.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/ViEChannel.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/VoEChannel.h"
#include "voip/voe/VoEEngine.h"

namespace gn {

namespace {
// Keys of m_engines: 1 holds the voice channel or the engine of an echo test, 2 the engine
// startOtherMedia() starts, 8 the video channel.
constexpr int32_t kAudioKey = 1;
constexpr int32_t kNoVoiceKey = 2;
constexpr int32_t kVideoKey = 8;
// The two call states that change the engine map: 4 adds a video channel, 7 removes it.
constexpr int32_t kEstablished = 4;
constexpr int32_t kEnded = 7;

MediaEngine::Endpoint engineEndpoint(const MediaDispatcher::Endpoint& endpoint, uint64_t key, int32_t stream) {
  MediaEngine::Endpoint e;
  e.address = endpoint;
  e.key = key;
  e.stream = stream;
  return e;
}
}  // namespace

MediaDispatcher::MediaDispatcher(std::shared_ptr<VoIPSession> session) : m_session(std::move(session)) {}

MediaDispatcher::~MediaDispatcher() {
  // Nothing else can reach the dispatcher now: its engines are closed here
  // when no shutdown did it on the loop.
  stopLevelTimer();
  for (auto& [key, engine] : m_engines) engine->close();
}

// The job holds a shared reference, so the dispatcher outlives it; this needs an owner by
// shared_ptr and cannot be used from the destructor. As the work may run inline, callers must not
// hold a lock that the work takes.
template <class Fn>
void MediaDispatcher::post(Fn fn) {
  ASIO::EventLoop* loop = VoIPService::instance().loop();
  if (!loop) {
    // No service loop (stopped): the work runs on the caller's thread.
    fn();
    return;
  }
  loop->post([self = shared_from_this(), fn = std::move(fn)]() mutable { fn(); });
}

void MediaDispatcher::addEngine(int32_t key, std::shared_ptr<MediaEngine> engine) {
  post([this, key, engine = std::move(engine)] {
    bool applyVideo = false;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_engines.find(key);
      // Adding the engine that is already registered changes nothing; a different one under the
      // same key is closed before it is replaced.
      if (it == m_engines.end() || it->second != engine) {
        if (it != m_engines.end()) {
          it->second->close();
          m_engines.erase(it);
        }
        m_engines[key] = engine;
        if (key == kAudioKey) startLevelTimer();
      }
    }
    if (key == kVideoKey) {
      std::lock_guard<std::mutex> guard(m_settingsLock);
      // Only the change from false to true applies the settings again. That run passes
      // receiveDisabled as false to the channel, so receiving is enabled; a second add of the
      // video engine skips it.
      applyVideo = !m_videoFromMedia;
      m_videoFromMedia = true;
    }
    if (applyVideo) applyVideoSettings(videoSettings());
  });
}

void MediaDispatcher::removeEngine(int32_t key) {
  post([this, key] {
    bool audioLeft = true;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // During an established call the video channel stays registered. Removing it then only
      // clears m_videoFromMedia below, and the settings applied again tell the channel to stop
      // receiving.
      if (!(key == kVideoKey && m_callState == kEstablished)) dropLocked(key);
      audioLeft = m_engines.count(kAudioKey) != 0;
    }
    if (!audioLeft && hasLevelTimer()) {
      stopLevelTimer();
      return;
    }
    if (key != kVideoKey) return;
    bool apply = false;
    {
      std::lock_guard<std::mutex> guard(m_settingsLock);
      apply = m_videoFromMedia;
      m_videoFromMedia = false;
    }
    if (apply) applyVideoSettings(videoSettings());
  });
}

// The caller holds m_lock. The engine is closed under it, so close() must not call back on this
// thread into a method that takes the lock.
std::shared_ptr<MediaEngine> MediaDispatcher::dropLocked(int32_t key) {
  auto it = m_engines.find(key);
  if (it == m_engines.end()) return nullptr;
  auto engine = it->second;
  engine->close();
  m_engines.erase(it);
  return engine;
}

std::shared_ptr<MediaEngine> MediaDispatcher::getMediaEngine(int32_t key) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_engines.find(key);
  return it == m_engines.end() ? nullptr : it->second;
}

void MediaDispatcher::closeEngines() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& [key, engine] : m_engines) engine->close();
  m_engines.clear();
}

void MediaDispatcher::closeAllEngines() {
  post([this] { closeEngines(); });
}

// Only the first call acts. m_closed is set before anything else, so jobs still queued on the loop
// can neither apply video settings nor arm the level timer again. The session is let go at once,
// perhaps before the posted closing of the engines has run.
void MediaDispatcher::shutdown() {
  if (m_closed.exchange(true)) return;
  post([this] { closeEngines(); });
  stopLevelTimer();
  std::lock_guard<std::mutex> guard(m_lock);
  m_session.reset();
}

int32_t MediaDispatcher::callState() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_callState;
}

// The caller holds m_lock. Without a video engine, or when it makes no channel, the map stays as
// it was and the answer is false. The channel gets only a weak reference to the dispatcher, which
// itself owns the channel through the map.
bool MediaDispatcher::createVideoLocked() {
  auto video = ViE::Engine::instance();
  std::shared_ptr<MediaEngine> channel = video ? video->createChannel() : nullptr;
  if (!channel) return false;
  channel->attachSession(m_session);
  if (auto vie = std::dynamic_pointer_cast<ViE::Channel>(channel)) vie->attachDispatcher(weak_from_this());
  m_engines[kVideoKey] = channel;
  return true;
}

// Runs on the caller's thread; a repeated state is ignored. The settings part comes after m_lock
// is released because applyVideoSettings() takes that lock again.
void MediaDispatcher::setCallState(int32_t state) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (state == m_callState) return;
    const void* session = m_session.get();
    LOG_EVT("MediaDispatcher(%p,%p): call state is %i", static_cast<void*>(this), session, state);
    m_callState = state;
    if (state == kEstablished && !m_engines.count(kVideoKey)) {
      LOG_EVT("MediaDispatcher(%p,%p): adding video engine", static_cast<void*>(this), session);
      createVideoLocked();
    } else if (state == kEnded && m_engines.count(kVideoKey)) {
      LOG_EVT("MediaDispatcher(%p,%p): removing video engine", static_cast<void*>(this), session);
      dropLocked(kVideoKey);
    }
  }
  if (state != kEstablished) return;
  bool pending = false;
  {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    pending = m_videoSettingsPending;
    // Cleared before the settings are applied, since applyVideoSettings() sets it again when there
    // is still no channel.
    m_videoSettingsPending = false;
  }
  if (pending) applyVideoSettings(videoSettings());
}

std::shared_ptr<VoE::Channel> MediaDispatcher::voiceChannel() const {
  return std::dynamic_pointer_cast<VoE::Channel>(getMediaEngine(kAudioKey));
}

std::shared_ptr<ViE::Channel> MediaDispatcher::videoChannel() const {
  return std::dynamic_pointer_cast<ViE::Channel>(getMediaEngine(kVideoKey));
}

void MediaDispatcher::setMute(bool on) {
  // Stored even without a voice channel: the video set-up reads the flag later, while a voice
  // channel is told right away.
  m_muted.store(on);
  if (auto channel = voiceChannel()) channel->setMute(on);
}

void MediaDispatcher::setHold(bool on) {
  post([this, on] {
    m_held.store(on);
    try {
      if (auto channel = voiceChannel()) channel->setHold(on);
    } catch (const std::exception& e) {
      LOG_FLT("MediaDispatcher::setHold - %s", e.what());
    }
  });
}

void MediaDispatcher::setServerMute(bool on) {
  m_serverMuted.store(on);
  LOG_EVT("Server mute state is %s", on ? "on" : "off");
  if (auto channel = voiceChannel()) channel->setServerMute(on);
}

void MediaDispatcher::setSelfMutePlayout(bool mute) {
  if (auto channel = voiceChannel()) channel->setSelfMutePlayout(mute);
}

// Sends the symbols in order and flags the one at the end of the text: "5#" gives code 5 with
// false, then code 11 with true. Other characters are logged and skipped.
void MediaDispatcher::sendDTMF(const std::string& text) {
  post([this, text] {
    auto channel = voiceChannel();
    if (!channel) return;
    try {
      for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int32_t code = -1;
        if (c >= '0' && c <= '9') code = c - '0';
        if (c == '*') code = 10;
        if (c == '#') code = 11;
        if (code < 0) {
          LOG_WRN("Skipping wrong DTMF symbol: [%c]", c);
          continue;
        }
        channel->sendDTMF(code, i + 1 == text.size());
      }
    } catch (const std::exception& e) {
      LOG_FLT("MediaDispatcher::sendDTMF - %s", e.what());
    }
  });
}

void MediaDispatcher::onParticipantChanged(const ParticipantInfo& info, bool associationChange) {
  std::map<int32_t, std::shared_ptr<MediaEngine>> engines;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The copy lets the channels be called without m_lock and keeps each engine alive even if it
    // is removed meanwhile.
    engines = m_engines;
  }
  for (auto& [key, engine] : engines) {
    // An association change is passed to the video channel only; other changes reach both
    // channels.
    if (key == kAudioKey && !associationChange) {
      if (auto channel = std::dynamic_pointer_cast<VoE::Channel>(engine)) channel->updateParticipant(info);
    } else if (key == kVideoKey) {
      if (auto channel = std::dynamic_pointer_cast<ViE::Channel>(engine)) channel->updatePresenters(info);
    }
  }
}

// Answers an owning copy, so a caller can go on using the session after shutdown() has dropped it
// here.
std::shared_ptr<VoIPSession> MediaDispatcher::currentSession() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_session;
}

std::string MediaDispatcher::sessionId() const {
  std::shared_ptr<VoIPSession> session = currentSession();
  return session ? session->attr("SESSION_ID") : std::string();
}

void MediaDispatcher::startAudioMedia(const Endpoint& endpoint, uint64_t key, int32_t stream, int32_t mediaOptions,
                                      bool hold) {
  // Looks the engine up when the job runs, so one registered by an earlier job is found. A voice
  // channel gets the full parameters; any other engine under the audio key gets just the endpoint,
  // key and stream.
  post([this, endpoint, key, stream, mediaOptions, hold] {
    try {
      auto engine = getMediaEngine(kAudioKey);
      if (!engine) return;
      if (auto channel = std::dynamic_pointer_cast<VoE::Channel>(engine)) {
        VoE::AudioStartParams params;
        params.endpoint = endpoint;
        params.key = key;
        params.stream = stream;
        params.sessionId = sessionId();
        params.serverMuted = m_serverMuted.load();
        params.mediaOptions = mediaOptions;
        params.hold = hold;
        channel->startAudio(params);
        return;
      }
      // The echo engine of an echo test.
      post([engine, e = engineEndpoint(endpoint, key, stream)] { engine->start(e); });
    } catch (const std::exception& e) {
      LOG_FLT("MediaDispatcher::startAudioMedia - %s", e.what());
    }
  });
}

void MediaDispatcher::startOtherMedia(const Endpoint& endpoint, uint64_t key, int32_t stream) {
  post([this, endpoint, key, stream] {
    auto engine = getMediaEngine(kNoVoiceKey);
    if (!engine) return;
    post([engine, e = engineEndpoint(endpoint, key, stream)] {
      // The try sits in the inner job because start() throws there, usually after the outer job
      // has returned.
      try {
        engine->start(e);
      } catch (const std::exception& ex) {
        LOG_FLT("MediaDispatcher::startOtherMedia - %s", ex.what());
      }
    });
  });
}

// Takes the settings and the mute, hold and server mute flags as they are when the job runs, so
// changes made after the call but before the job are included.
void MediaDispatcher::startVideoMedia(const Endpoint& endpoint, uint64_t key, int32_t stream) {
  post([this, endpoint, key, stream] {
    auto channel = videoChannel();
    if (!channel) return;
    ViE::VideoStartParams params;
    params.settings = videoSettings();
    params.endpoint = endpoint;
    params.key = key;
    params.stream = stream;
    params.sessionId = sessionId();
    params.muted = m_muted.load();
    params.held = m_held.load();
    params.serverMuted = m_serverMuted.load();
    params.receiveDisabled = !videoFromMedia();
    channel->setup(params);
  });
}

bool MediaDispatcher::videoFromMedia() const {
  std::lock_guard<std::mutex> guard(m_settingsLock);
  return m_videoFromMedia;
}

VideoEngine::Settings MediaDispatcher::videoSettings() const {
  std::lock_guard<std::mutex> guard(m_settingsLock);
  return m_videoSettings;
}

// Stores the settings, then creates, keeps or drops the video channel to fit them. Answers 0 only
// when already shut down; 1 also covers settings that merely wait for a channel.
int32_t MediaDispatcher::applyVideoSettings(const VideoEngine::Settings& settings) {
  if (m_closed.load()) return 0;
  {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_videoSettings = settings;
  }
  // A default-constructed device means that no capture is wanted.
  const bool wantsCapture = settings.captureDevice != ViE::Device();
  std::shared_ptr<ViE::Channel> channel;
  bool removed = false;
  bool audioLeft = true;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_engines.find(kVideoKey);
    channel = it == m_engines.end() ? nullptr : std::dynamic_pointer_cast<ViE::Channel>(it->second);
    bool fromMedia = false;
    {
      std::lock_guard<std::mutex> settingsGuard(m_settingsLock);
      fromMedia = m_videoFromMedia;
    }
    // A chosen device with no channel creates one, even before the call is established. With no
    // device, the channel goes only if nothing else needs it: in call state 3 without media video
    // it is dropped, in state 4 it stays.
    if (!channel && wantsCapture) {
      if (createVideoLocked()) channel = std::dynamic_pointer_cast<ViE::Channel>(m_engines[kVideoKey]);
    } else if (channel && !wantsCapture && m_callState != kEstablished && !fromMedia) {
      dropLocked(kVideoKey);
      channel.reset();
      removed = true;
    }
    audioLeft = m_engines.count(kAudioKey) != 0;
  }
  if (removed && !audioLeft) stopLevelTimer();

  VideoEngine::Settings stored;
  {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    // Without a channel the settings wait for setCallState() to reach 4, for example when a device
    // was chosen but no video engine exists yet. A channel dropped just now leaves nothing to wait
    // for.
    m_videoSettingsPending = !channel && !removed;
    // Read back because another thread may have stored newer settings since the top of this
    // method.
    stored = m_videoSettings;
  }
  if (!channel) return 1;
  ViE::VideoStartParams params;
  params.settings = stored;
  // sessionId() takes m_lock, so the parameters are gathered only after the block above has
  // released it.
  params.sessionId = sessionId();
  params.muted = m_muted.load();
  params.held = m_held.load();
  params.serverMuted = m_serverMuted.load();
  params.receiveDisabled = !videoFromMedia();
  channel->setup(params);
  return 1;
}

void MediaDispatcher::startLevelTimer() {
  if (m_closed.load()) return;
  ASIO::EventLoop* loop = VoIPService::instance().loop();
  if (!loop) return;
  std::lock_guard<std::mutex> guard(m_timerLock);
  if (!m_levelTimer) m_levelTimer = std::make_unique<boost::asio::steady_timer>(loop->m_ioService);
  // Setting a new expiry cancels a wait still pending, whose handler then ends with an error, so a
  // repeated start does not leave two polling chains.
  m_levelTimer->expires_after(kLevelPeriod);
  // A weak reference, so that a waiting timer does not keep the dispatcher alive.
  std::weak_ptr<MediaDispatcher> weak = weak_from_this();
  m_levelTimer->async_wait([weak](const boost::system::error_code& error) {
    if (error) return;  // cancelled: the polling ends
    if (auto self = weak.lock()) self->onLevelTimer();
  });
}

// The emptied m_levelTimer is itself the stop signal: cancel() cannot recall a handler already
// queued as expired, but onLevelTimer() finds no timer and returns.
void MediaDispatcher::stopLevelTimer() {
  std::unique_ptr<boost::asio::steady_timer> timer;
  {
    std::lock_guard<std::mutex> guard(m_timerLock);
    timer.swap(m_levelTimer);
  }
  if (timer) timer->cancel();
}

bool MediaDispatcher::hasLevelTimer() const {
  std::lock_guard<std::mutex> guard(m_timerLock);
  return m_levelTimer != nullptr;
}

void MediaDispatcher::onLevelTimer() {
  if (m_closed.load() || !hasLevelTimer()) return;
  std::shared_ptr<VoIPSession> session = currentSession();
  VoIPClient* client = session ? session->client() : nullptr;
  auto channel = voiceChannel();
  // A missing client or voice channel skips this round of reports, but the polling goes on.
  if (client && channel) {
    if (AudioEngine* audio = client->getAudioEngine()) {
      if (audio->speechLevelsReport()) {
        auto [a, b] = channel->speechLevels();
        session->relaySpeechLevels(a, b);
      }
      if (audio->deviceVolumesReport())
        if (auto voice = VoE::Engine::instance())
          session->relayDeviceVolumes(voice->playoutVolume(), voice->recordVolume());
    }
  }
  {
    std::lock_guard<std::mutex> guard(m_timerLock);
    // Checked again because a report may have led to stopLevelTimer(); startLevelTimer() would
    // otherwise make a new timer and resume the polling.
    if (!m_levelTimer) return;
  }
  startLevelTimer();
}

void MediaDispatcher::relayAudioEvent(int32_t value) {
  post([this, value] {
    // The event is dropped when the voice channel has gone by the time the job runs.
    if (!voiceChannel()) return;
    std::shared_ptr<VoIPSession> session = currentSession();
    VoIPClient* client = session ? session->client() : nullptr;
    AudioEngine* audio = client ? client->getAudioEngine() : nullptr;
    if (audio && audio->agent()) audio->agent()->onAudioEvent(value);
  });
}

// Resolves channel, session, client and agent on the loop, since each may have gone since the
// event was raised. `fn` runs without the dispatcher's locks and is skipped when there is no
// agent. With needChannel false its channel argument may be null.
template <class Fn>
void MediaDispatcher::relayVideo(bool needChannel, Fn fn) {
  post([this, needChannel, fn = std::move(fn)] {
    auto channel = videoChannel();
    if (needChannel && !channel) return;
    std::shared_ptr<VoIPSession> session = currentSession();
    VoIPClient* client = session ? session->client() : nullptr;
    VideoEngine* video = client ? client->getVideoEngine() : nullptr;
    // Held while it is called: its owner may let it go meanwhile.
    auto agent = video ? video->agentRef() : nullptr;
    if (agent) fn(*agent, channel);
  });
}

// Does not use relayVideo(), which does nothing without an agent, while the channel needs its
// answer regardless.
void MediaDispatcher::relayStreamsChanged() {
  post([this] {
    auto channel = videoChannel();
    if (!channel) return;
    std::shared_ptr<VoIPSession> session = currentSession();
    VoIPClient* client = session ? session->client() : nullptr;
    VideoEngine* video = client ? client->getVideoEngine() : nullptr;
    auto agent = video ? video->agentRef() : nullptr;
    ViE::Streams streams;
    const int32_t count = channel->renderedStreams(streams);
    if (agent && !streams.empty()) agent->onRenderStreamsChanged(streams, count);
    // Answered in every case: the channel sends its next report only then.
    channel->onStreamsReported();
  });
}

void MediaDispatcher::relayFlowChanged(int32_t enabled) {
  relayVideo(true, [enabled](VideoEngine::Agent& agent, auto&) { agent.onFlowChanged(enabled); });
}

void MediaDispatcher::relayLayoutChanged(int32_t layout, const std::vector<uint32_t>& presenters, int32_t count) {
  // The capture copies the presenters: the job may run after the caller's vector is gone.
  relayVideo(true, [=](VideoEngine::Agent& agent, auto&) { agent.onLayoutChanged(layout, presenters, count); });
}

void MediaDispatcher::relayPresentersStackChanged(int32_t layout, int32_t size) {
  relayVideo(true, [=](VideoEngine::Agent& agent, auto&) { agent.onPresentersStackChanged(layout, size); });
}

void MediaDispatcher::relayRewindStopped() {
  relayVideo(true, [](VideoEngine::Agent& agent, auto&) { agent.onRewindStopped(); });
}

void MediaDispatcher::relayOveruseChanged(int32_t level) {
  relayVideo(true, [level](VideoEngine::Agent& agent, auto&) { agent.onOveruseChanged(level); });
}

void MediaDispatcher::relayCaptureStatus(const ViE::Device& device, const ViE::DevCapability& format, int32_t success) {
  // Relayed even before a video channel is registered: capture can fail
  // while the channel is being set up.
  relayVideo(false, [=](VideoEngine::Agent& agent, auto&) { agent.onCaptureStatus(device, format, success); });
}

}  // namespace gn
