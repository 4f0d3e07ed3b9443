/*
 * Takes pictures from a camera or from the application and feeds them to a WebRTC video send
 * stream, acting as both its source and its transport. updateSettings compares new settings with
 * the current ones and restarts capture or sending where they differ. Captured pictures reach
 * OnFrame, which shows them in the self view and passes them to the encoder sink; the encoded
 * packets come back through SendRtp. A picture of unexpected size posts a reconfigure, and
 * checkPicture starts a failback when a camera stays silent. The control methods use
 * m_captureModule without a lock, so they must not overlap.
 */
#include "voip/vie/SendStream.h"

#include <chrono>
#include <thread>

#include "api/video/i420_buffer.h"
#include "call/call.h"
#include "call/video_send_stream.h"
#include "common/FrameTrace.h"
#include "common/Logger.h"
#include "common_video/libyuv/include/webrtc_libyuv.h"
#include "modules/video_capture/video_capture.h"
#include "third_party/libyuv/include/libyuv/scale.h"
#include "voip/mte/RTPHeader.h"
#include "voip/mte/SendTransport.h"
#include "voip/src/EventsBroadcaster.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/DeviceManager.h"
#include "voip/vie/ExternalCapture.h"
#include "voip/vie/Profile.h"
#include "voip/vie/ViEChannel.h"
#include "voip/vie/ViEEngine.h"
#include "voip/vie/VideoTypeMap.h"
#include "voip/vie/VoIPException.h"

namespace gn {
namespace ViE {

namespace {

// Converts between the program's SSRC byte order and the one WebRTC uses: 0x78563492 becomes
// 0x92345678. Applying it twice gives the value back.
uint32_t reversed(uint32_t v) {
  return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

int32_t area(std::pair<int32_t, int32_t> size) { return size.first * size.second; }

webrtc::VideoCaptureCapability toCapability(const DevCapability& c) {
  webrtc::VideoCaptureCapability out;
  out.width = c.width;
  out.height = c.height;
  out.maxFPS = c.fps;
  out.videoType = toWebRtcVideoType(c.pixelFormat);
  out.interlaced = false;
  return out;
}

}  // namespace

SendStream::SendStream(Channel* channel, Poster post, Listener* listener, StopWait stopWait)
    : RenderStream(channel, StreamInfo()),
      m_post(post ? std::move(post) : Poster([](std::function<void()> job) {
        // Without an engine the job is dropped, not run in place.
        if (auto engine = Engine::instance()) engine->post(std::move(job));
      })),
      m_listener(listener),
      m_stopWait(stopWait ? std::move(stopWait) : StopWait([](std::chrono::milliseconds time) {
        std::this_thread::sleep_for(time);
      })),
      m_capturer(this) {}

SendStream::~SendStream() {
  // An owner that never got to shutdown (it failed on the way, or forgot)
  // must not leave the camera delivering into a destroyed stream nor the
  // capture thread waiting for frames. The owner may be going away itself:
  // it is told nothing now.
  m_listener = nullptr;
  try {
    stopCapture(false);
  } catch (const std::exception& error) {
    LOG_FLT("Failed to stop capturing for channel(id=%u): %s", channelIdForLog(), error.what());
  }
  // stopCapture returns at once when there is no capture module, so the capturer's thread is
  // stopped here in any case.
  m_capturer.stop();
}

uint32_t SendStream::channelIdForLog() const { return channel() ? channel()->channelId() : 0; }

// Derives size, rates and codec for the encoder. With useFrameSize false the size comes from the
// profile chosen for the capture format; reconfigure passes true, so that the size is that of the
// pictures really arriving while the rates still come from the profile. It reads m_settings, which
// must already hold the new device and peer-to-peer flag.
EncoderFormat SendStream::computeEncoderFormat(const DevCapability& f, bool useFrameSize) const {
  EncoderFormat out;
  Profile profile = Profile::forResolution(static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height), f.fps,
                                           0, m_settings.peerToPeer);
  out.codec = VideoCodec::VP8;
  int32_t w = 0;
  int32_t h = 0;
  VideoCodec p2p = VideoCodec::VP8;
  if (m_settings.peerToPeer && readP2PCodecSetting(p2p, w, h)) {
    out.codec = p2p;
  } else if (!m_settings.peerToPeer && static_cast<int64_t>(f.width) * f.height > 921600) {
    // 921600 is 1280 x 720. Towards the server a larger picture such as 1920x1080 is treated as
    // 720p, which caps the profile's rates, and its size too unless the frame size is asked for.
    profile = Profile::forResolution(1280, 720, f.fps, 0, false);
  }
  const bool rotated = f.rotation == 90 || f.rotation == 270;
  const int32_t width = useFrameSize ? f.width : static_cast<int32_t>(profile.width);
  const int32_t height = useFrameSize ? f.height : static_cast<int32_t>(profile.height);
  // The encoder format describes the upright picture: 1280x720 captured at a rotation of 90
  // becomes 720x1280. OnFrame swaps it back when it compares sizes.
  out.width = rotated ? height : width;
  out.height = rotated ? width : height;
  out.fps = profile.frameRate;
  out.minKbps = profile.minBitrate;
  out.maxKbps = profile.maxBitrate;
  out.pixelFormat = f.pixelFormat;
  out.rotation = f.rotation;
  const std::string& name = m_settings.device.name;
  if (!m_settings.external &&
      (m_settings.device.type || (name.size() > 2 && name.find("NDI") != std::string::npos))) {
    LOG_EVT("Improving bitrate for selected NDI camera(%s)", name.c_str());
    out.minKbps = 1200;
    out.maxKbps = 1500;
  }
  return out;
}

const DevCapability& SendStream::activeFormat(const Settings& settings) {
  return settings.external ? settings.externalFormat : settings.captureFormat;
}

// Replaces the size in format by the exact size set for peer to peer, or else by the largest
// capability with a smaller area. With 1280x720 wanted and 640x480, 960x540 and 1920x1080 on
// offer, 960x540 is taken: it beats the first by area, and the last is not below the wanted area.
// Without such a setting the format stays as it is. updateSettings calls this with m_configMutex
// held, so it must not take that mutex.
void SendStream::pickPeerToPeerSize(const Device& device, DevCapability& format) {
  VideoCodec codec = VideoCodec::VP8;
  int32_t wantedWidth = 0;
  int32_t wantedHeight = 0;
  if (!readP2PCodecSetting(codec, wantedWidth, wantedHeight)) return;
  auto engine = Engine::instance();
  auto devices = engine ? engine->deviceManager() : nullptr;
  const int64_t wantedArea = static_cast<int64_t>(wantedWidth) * wantedHeight;
  int32_t width = 0;
  int32_t height = 0;
  bool exact = false;
  const uint32_t count = devices ? devices->getNumberOfCapabilities(device) : 0;
  for (uint32_t i = 0; i < count && !exact; ++i) {
    DevCapability capability;
    if (!devices->getCapability(i, device, capability)) continue;
    const int64_t area = static_cast<int64_t>(capability.width) * capability.height;
    if (capability.width == wantedWidth && capability.height == wantedHeight) {
      exact = true;
    } else if (area >= wantedArea || area <= static_cast<int64_t>(width) * height) {
      continue;
    }
    width = capability.width;
    height = capability.height;
  }
  if (!exact)
    LOG_WRN("Can't find exact capability(%ix%i) for P2P, closest found is %ix%i", wantedWidth, wantedHeight, width,
            height);
  // A camera without a smaller size keeps the size asked for, which it may
  // still have: a 0x0 format would open nothing.
  if (width == 0 || height == 0) return;
  format.width = width;
  format.height = height;
}

void SendStream::updateSettings(const Settings& s) {
  if (s == m_settings) return;
  try {
    if (s.captureCallback != m_settings.captureCallback || s.captureScale != m_settings.captureScale) {
      {
        std::lock_guard<std::mutex> guard(m_callbackMutex);
        m_settings.captureCallback = s.captureCallback;
        m_settings.captureScale = s.captureScale;
      }
      // Scales of 0.25 and less are done in two steps, the second being a halving in
      // deliverToEncoder. For 0.25 the capturer gets 0.5: 1280x720 becomes 640x360 there and
      // 320x180 on the way to the encoder.
      m_capturer.setScale(s.captureScale <= 0.25f ? s.captureScale + 0.25f : s.captureScale);
    }
    bool rebuildSend = false;
    // The differences are worked out now because m_settings is overwritten field by field below.
    // This one is tested again before sending restarts, since a format change without effect may
    // have set rebuildSend back to false.
    const bool peerToPeerChanged = s.peerToPeer != m_settings.peerToPeer;
    const bool deviceChanged = s.device != m_settings.device;
    const bool externalChanged = s.external != m_settings.external;
    const bool formatChanged = !(s.captureFormat == m_settings.captureFormat);
    const bool externalFormatChanged = !(s.externalFormat == m_settings.externalFormat);
    if (deviceChanged || externalChanged || formatChanged || externalFormatChanged ||
        !(s.externalPicture == m_settings.externalPicture) || s.peerToPeer != m_settings.peerToPeer) {
      rebuildSend = true;
      // A format that changed where it is not used changes nothing sent.
      if (!deviceChanged && !externalChanged && (formatChanged || externalFormatChanged) &&
          activeFormat(s) == activeFormat(m_settings))
        rebuildSend = false;
      // Stored before the source is restarted, because the capture methods and
      // computeEncoderFormat read m_settings and not s.
      m_settings.device = s.device;
      m_settings.captureFormat = s.captureFormat;
      m_settings.external = s.external;
      m_settings.externalFormat = s.externalFormat;
      m_settings.externalPicture = s.externalPicture;
      m_settings.peerToPeer = s.peerToPeer;
      const bool hasSource = (!s.device.uniqueId.empty() && !(s.captureFormat == DevCapability())) || s.external;
      if (hasSource) {
        {
          std::lock_guard<std::mutex> guard(m_configMutex);
          m_captureFormat = activeFormat(s);
          if (s.peerToPeer && !s.external) pickPeerToPeerSize(s.device, m_captureFormat);
          m_encoderFormat = computeEncoderFormat(m_captureFormat, false);
        }
        // A new or changed source starts with a fresh set of failback attempts.
        m_engineFailback = m_capabilityFailback = false;
        m_savedEngineId = -1;
        // With the application as source any change in this group restarts the capture, a new
        // still picture included. A camera restarts only when the device, a capture format or the
        // kind of source changed.
        if (deviceChanged || formatChanged || s.external || externalChanged) {
          stopCapture(true);
          if (s.external)
            startExternalCapture();
          else
            startCapture();
        }
      } else if ((deviceChanged && s.device.uniqueId.empty()) || externalChanged) {
        // The camera went, or the application's pictures ended.
        stopCapture(true);
      }
    }
    if (rebuildSend || peerToPeerChanged || s.call != m_settings.call || s.transport != m_settings.transport ||
        s.ssrcBase != m_settings.ssrcBase) {
      // The old stream must go before the call is replaced: stopSending hands it back to
      // m_settings.call, and a send stream has to be destroyed by the call that created it.
      stopSending();
      {
        // SendRtp and SendRtcp read the transport and the SSRC base under this mutex, so a packet
        // never meets the new transport with the old base.
        std::lock_guard<std::mutex> guard(m_transportMutex);
        m_settings.call = s.call;
        m_settings.transport = s.transport;
        m_settings.ssrcBase = s.ssrcBase;
      }
      // Sending needs a source, a call, a transport and at least one flow; if one is missing,
      // capture and self view go on without it, and a later update or setFlowsMask tries again.
      if (m_captureModule && m_settings.call && m_settings.transport && m_flowsMask > 0) startSending();
    }
    std::lock_guard<std::mutex> guard(m_callbackMutex);
    m_settings = s;
  } catch (...) {
    // A failure halfway leaves neither capture nor sending running, and the settings return to
    // their defaults before the caller sees the exception.
    shutdown();
    throw;
  }
}

void SendStream::shutdown() {
  {
    std::lock_guard<std::mutex> guard(m_configMutex);
    // Set first, so that a reconfigure still waiting in the queue gives up instead of building a
    // new send stream behind the shutdown.
    m_shuttingDown = true;
  }
  stopSending();
  stopCapture(true);
  // stopCapture reports -1 only when there is a capture module and a device id, so a quality left
  // from the application's pictures is withdrawn here.
  if (m_sendQuality != -1) {
    m_sendQuality = -1;
    if (m_listener) m_listener->setSendQuality(-1);
  }
  // Both mutexes are needed: the sending callbacks read the settings under the first, settings()
  // and OnFrame under the second.
  std::lock_guard<std::mutex> transport(m_transportMutex);
  std::lock_guard<std::mutex> callback(m_callbackMutex);
  m_settings = Settings();
}

void SendStream::setFlowsMask(uint32_t mask) {
  {
    std::lock_guard<std::mutex> guard(m_configMutex);
    if (mask == m_flowsMask) return;
    m_flowsMask = mask;
  }
  // The mask is fixed when the send stream is built, so a change means a new stream. A mask of 0
  // ends sending while the camera and the self view go on.
  stopSending();
  if (m_captureModule && m_settings.call && m_settings.transport && mask > 0) startSending();
}

void SendStream::setEncoderPaused(bool paused) {
  std::lock_guard<std::mutex> guard(m_configMutex);
  // OnFrame tests this only before the encoder sink, so a paused encoder leaves the self view
  // moving.
  m_encoderPaused = paused;
}

SendStream::Settings SendStream::settings() {
  std::lock_guard<std::mutex> guard(m_callbackMutex);
  return m_settings;
}

EncoderFormat SendStream::encoderFormat() {
  std::lock_guard<std::mutex> guard(m_configMutex);
  return m_encoderFormat;
}

int32_t SendStream::sendQuality() { return m_sendQuality; }

void SendStream::resetCounters() {
  {
    std::lock_guard<std::mutex> guard(m_configMutex);
    m_capturedFrames = 0;
    m_skippedFrames = 0;
    // Each start or stop of capture comes through here, which gives checkPicture a full new wait
    // before it raises an alarm.
    m_watchdogTicks = 0;
    m_firstFrameSeen = false;
  }
  std::lock_guard<std::mutex> guard(m_statsMutex);
  m_sourceSize = m_capturerScaledSize = m_encoderScaledSize = Size{0, 0};
  m_sourceRate.reset();
  m_preEncodingRate.reset();
}

void SendStream::startCapture() {
  const Device& device = m_settings.device;
  LOG_INF(" Starting capture module (device=%s, caps=%s) for channel(id=%u) ...", device.name.c_str(),
          m_captureFormat.toString().c_str(), channelIdForLog());
  if (m_captureModule) throw VoIPException("Video capture module already exists");
  resetCounters();
  auto engine = Engine::instance();
  if (!engine) throw VoIPException("Failed to create capture module for device [" + device.name + "]");
  auto devices = engine->deviceManager();
  // The wanted size in any pixel format; after a failed start any size.
  auto capability = devices->getNativeCapability(device, m_captureFormat, true);
  if (!capability) {
    // A near match of another size is taken only during a failback; before that it must have the
    // wanted width and height, so that a wrong size is reported rather than used silently.
    auto near = devices->getNativeCapability(device, m_captureFormat, false);
    if (near && (m_capabilityFailback ||
                 (near->width == m_captureFormat.width && near->height == m_captureFormat.height)))
      capability = near;
  }
  if (!capability && m_capabilityFailback && devices->getNumberOfCapabilities(device) > 0) {
    // Any size will do now.
    DevCapability first;
    if (devices->getCapability(0, device, first)) capability = first;
  }
  if (!capability) {
    const std::string error = "Video device (" + device.name + ") has no capability" + m_captureFormat.toString();
    // On a first start the caller of updateSettings gets the exception. During a failback the
    // failure goes to the listener through captureFailed, and the method returns normally.
    if (!m_capabilityFailback && !m_engineFailback) throw VoIPException(error);
    LOG_FLT("%s", error.c_str());
    captureFailed();
    return;
  }
  // A capability may come without a frame rate; the encoder's is used then.
  if (capability->fps == 0) capability->fps = m_encoderFormat.fps;
  {
    std::lock_guard<std::mutex> guard(m_configMutex);
    m_captureFormat.pixelFormat = capability->pixelFormat;
  }
  registerWithRenderer();
  m_captureModule = devices->createCaptureModule(device);
  if (!m_captureModule)
    throw VoIPException("Failed to create capture module for device [" + device.name + "," + device.uniqueId + "]");
  m_captureModule->SetCaptureRotation(webrtc::kVideoRotation_0);
  // Registered before the module starts, so that its first pictures have somewhere to go.
  m_captureModule->RegisterCaptureDataCallback(&m_capturer);
  LOG_INF(" Starting capture module with native capability: w=%i, h=%i, fps=%i, videoType=%s, interlaced=0",
          capability->width, capability->height, capability->fps, pixelFormatName(capability->pixelFormat));
  if (m_captureModule->StartCapture(toCapability(*capability)) != 0) {
    // Releases the module that did not start; otherwise the next attempt would fail with "already
    // exists". No capture state is sent, as none was announced.
    stopCapture(false);
    throw VoIPException("Failed to start capture module for device [" + device.name + "," + device.uniqueId + "]");
  }
  LOG_INF(" Capture module for channel(id=%u) has been started", channelIdForLog());
  m_capturer.start();
  updateSendQuality(capability->width, capability->height, capability->fps);
  EventsBroadcaster::sendCaptureState(1);
}

void SendStream::startExternalCapture() {
  if (m_captureModule) throw VoIPException("Video capture module already exists");
  resetCounters();
  registerWithRenderer();
  auto engine = Engine::instance();
  auto module = engine ? engine->deviceManager()->createExternalCaptureModule() : nullptr;
  if (!module) throw VoIPException("Failed to create external capture module");
  DevCapability format;
  {
    std::lock_guard<std::mutex> guard(m_configMutex);
    format = m_captureFormat;
  }
  module->SetCaptureRotation(static_cast<webrtc::VideoRotation>(normalizeRotation(format.rotation)));
  module->RegisterCaptureDataCallback(&m_capturer);
  m_captureModule = module;
  {
    // A second reference under its own mutex lets pushExternalPicture reach the module without
    // touching m_captureModule.
    std::lock_guard<std::mutex> guard(m_externalMutex);
    m_externalCapture = module;
  }
  LOG_INF(" External capture module for channel(id=%u) has been created", channelIdForLog());
  // The thread first: a picture arriving before it would be dropped.
  m_capturer.start();
  if (!m_settings.externalPicture.empty()) pushExternalPicture(m_settings.externalPicture);
  updateSendQuality(format.width, format.height, format.fps);
}

bool SendStream::pushExternalPicture(const ExternalPicture& picture) {
  rtc::scoped_refptr<ExternalCaptureModule> module;
  {
    std::lock_guard<std::mutex> guard(m_externalMutex);
    // The copied reference keeps the module alive if stopCapture clears the member meanwhile, and
    // the mutex is not held while the picture goes through the capturer.
    module = m_externalCapture;
  }
  if (!module || picture.empty()) return false;
  webrtc::VideoCaptureCapability info;
  info.width = picture.buffer.width;
  info.height = picture.buffer.height;
  info.videoType = toWebRtcVideoType(picture.buffer.pixelFormat);
  return module->incomingFrame(picture.buffer.pixels(), picture.buffer.size, info, picture.captureTimeMs) == 0;
}

void SendStream::stopCapture(bool notify) {
  if (!m_captureModule) return;
  if (!m_settings.device.uniqueId.empty() && m_sendQuality != -1) {
    m_sendQuality = -1;
    if (m_listener) m_listener->setSendQuality(-1);
  }
  bool external = false;
  {
    std::lock_guard<std::mutex> guard(m_externalMutex);
    external = m_externalCapture != nullptr;
    m_externalCapture = nullptr;
  }
  if (external)
    LOG_INF(" Stopping external capture module ...");
  else
    LOG_INF(" Stopping capture module (device=%s, caps=%s) for channel(id=%u) ...", m_settings.device.name.c_str(),
            m_captureFormat.toString().c_str(), channelIdForLog());
  // Pictures are cut off first, so none comes in while the module is being stopped.
  m_captureModule->DeRegisterCaptureDataCallback();
  if (!external && m_captureModule->CaptureStarted()) {
    // A camera may take its time to stop: ask again, three seconds at most,
    // then let it go anyway.
    constexpr std::chrono::milliseconds kStopWait{500};
    const int32_t result = m_captureModule->StopCapture();
    LOG_INF(" Stop capture: result=%i", result);
    // This wait happens once in any case, then up to five more follow: 6 x 500 ms is the three
    // seconds. The calling thread is blocked for that time.
    m_stopWait(kStopWait);
    for (int again = 0; again < 5 && m_captureModule->CaptureStarted(); ++again) {
      LOG_INF(" Waiting for capturing to stop...");
      m_captureModule->StopCapture();
      m_stopWait(kStopWait);
    }
  }
  m_captureModule = nullptr;
  LOG_INF(" Capture module for channel(id=%u) has been stopped", channelIdForLog());
  m_capturer.stop();
  reset();
  // The events tell of the camera: pictures of the application have none.
  if (notify && !external) EventsBroadcaster::sendCaptureState(0);
  resetCounters();
}

void SendStream::startSending() {
  // Held until the stream is started, so the format and the flows mask cannot change between
  // building the configuration and using it. Methods that call startSending must have released
  // this mutex.
  std::lock_guard<std::mutex> guard(m_configMutex);
  if (m_sendStream) throw VoIPException("Video send stream already exists");
  auto engine = Engine::instance();
  webrtc::VideoSendStream::Config config(this);
  webrtc::VideoEncoderConfig encoderConfig;
  buildSendStreamConfig(m_encoderFormat, m_flowsMask, m_settings.ssrcBase, this,
                        engine ? engine->encoderFactory() : nullptr,
                        engine ? engine->bitrateAllocatorFactory() : nullptr, config, encoderConfig);
  // The call takes over both configurations. Without a call the result is null and ends in the
  // exception below.
  m_sendStream = m_settings.call ? m_settings.call->CreateVideoSendStream(std::move(config), std::move(encoderConfig))
                                 : nullptr;
  if (!m_sendStream) throw VoIPException("Failed to create send stream");
  // WebRTC answers with AddOrUpdateSink, which takes m_sinkMutex and not the mutex held here.
  // DISABLED keeps it from lowering resolution or frame rate by itself, which OnFrame would not
  // expect.
  m_sendStream->SetSource(this, webrtc::DegradationPreference::DISABLED);
  m_sendStream->Start();
  LOG_INF(" Send stream for channel(id=%u) has been started", channelIdForLog());
  m_reconfigurePending = false;
}

void SendStream::stopSending() {
  // OnFrame holds the same mutex while it feeds the encoder sink, so the stream is not destroyed
  // in the middle of a delivery. Calling this without a stream does nothing.
  std::lock_guard<std::mutex> guard(m_configMutex);
  if (!m_sendStream) return;
  LOG_INF(" Stopping send stream for channel(id=%u) ...", channelIdForLog());
  m_sendStream->Stop();
  if (m_settings.call) m_settings.call->DestroyVideoSendStream(m_sendStream);
  m_sendStream = nullptr;
  LOG_INF(" Send stream for channel(id=%u) has been stopped", channelIdForLog());
}

void SendStream::OnFrame(const webrtc::VideoFrame& frame) {
  EncoderFormat format;
  bool pending = false;
  bool first = false;
  uint32_t pixelFormat = 15;
  {
    std::lock_guard<std::mutex> guard(m_configMutex);
    format = m_encoderFormat;
    pixelFormat = static_cast<uint32_t>(m_captureFormat.pixelFormat);
    pending = m_reconfigurePending;
    first = !m_firstFrameSeen;
    m_firstFrameSeen = true;
  }
  bool dropped = false;
  float factor = 1.0f;
  {
    std::lock_guard<std::mutex> guard(m_callbackMutex);
    if (m_settings.captureCallback) {
      Frame hook;
      hook.wrap(frame.video_frame_buffer(), PixelFormat::I420);
      // The application sees the picture first, and false from it drops the picture for both self
      // view and encoder. The call is made with m_callbackMutex held, so the callback must not
      // call settings() or updateSettings.
      dropped = !m_settings.captureCallback->onCapturedFrame(hook, frame.timestamp_us());
    }
    if (!dropped) factor = m_settings.captureScale;
  }
  Size capturerScaled{0, 0};
  if (!dropped && factor < 1.0f) {
    std::lock_guard<std::mutex> guard(m_statsMutex);
    capturerScaled = m_capturerScaledSize;
  }
  const bool rotated = frame.rotation() == webrtc::kVideoRotation_90 || frame.rotation() == webrtc::kVideoRotation_270;
  // The encoder format is upright while the frame's buffer is not yet turned: for 720x1280 and a
  // rotation of 90, a buffer of 1280x720 is expected.
  const Size expected = rotated ? Size{format.height, format.width} : Size{format.width, format.height};
  if (first)
    if (auto engine = Engine::instance()) engine->confirmCaptureSettings(engine->captureEngine(), pixelFormat);
  Size size{frame.width(), frame.height()};
  // Works out the size after the second scaling step that deliverToEncoder will make, so a 640x360
  // picture from the capturer is compared as 320x180. The condition and the arithmetic must stay
  // the same in both places.
  if (!dropped && factor <= 0.25f && area(size) == area(capturerScaled))
    size = Size{static_cast<int32_t>(2 * size.first * 0.25), static_cast<int32_t>(2 * size.second * 0.25)};
  if (!dropped && !pending) {
    if (size == expected) {
      // Held through self view and encoder, which keeps stopSending out until the picture is
      // delivered. m_sinkMutex and m_statsMutex are taken inside it, so code holding either of
      // those must not ask for this one.
      std::lock_guard<std::mutex> guard(m_configMutex);
      rtc::VideoSinkInterface<webrtc::VideoFrame>* sink = nullptr;
      bool applyRotation = false;
      {
        std::lock_guard<std::mutex> sinkGuard(m_sinkMutex);
        sink = m_encoderSink;
        applyRotation = m_wantsRotationApplied;
      }
      if (applyRotation && frame.rotation() != webrtc::kVideoRotation_0 &&
          frame.video_frame_buffer()->type() == webrtc::VideoFrameBuffer::Type::kI420) {
        // The encoder input wants upright pictures: the self view shows the
        // same one.
        webrtc::VideoFrame upright = frame;
        upright.set_video_frame_buffer(
            webrtc::I420Buffer::Rotate(*frame.video_frame_buffer()->GetI420(), frame.rotation()));
        upright.set_rotation(webrtc::kVideoRotation_0);
        onFrame(upright);
        if (sink && !m_encoderPaused) deliverToEncoder(*sink, upright, factor, capturerScaled);
      } else {
        onFrame(frame);
        if (sink && !m_encoderPaused) deliverToEncoder(*sink, frame, factor, capturerScaled);
      }
    } else {
      LOG_FLT("Found capturing mismatch: got(%i,%i) instead of (%i,%i)", size.first, size.second, expected.first,
              expected.second);
      {
        std::lock_guard<std::mutex> guard(m_configMutex);
        // From now on pictures are neither shown nor encoded until reconfigure clears the flag, so
        // a run of mismatching pictures posts one job only.
        m_reconfigurePending = true;
      }
      const int32_t rotation = static_cast<int32_t>(frame.rotation());
      // The job holds only a weak reference: a stream destroyed before the job runs is not kept
      // alive for it. The work is posted because stopping the send stream does not belong on the
      // capture thread.
      std::weak_ptr<SendStream> weak = weak_from_this();
      if (m_post)
        m_post([weak, size, rotation] {
          if (auto self = weak.lock()) self->reconfigure(size.first, size.second, rotation);
        });
    }
  }
  std::lock_guard<std::mutex> guard(m_configMutex);
  // Dropped and waiting pictures count too, because the count tells checkPicture that the camera
  // delivers, whatever happens to the pictures afterwards.
  ++m_capturedFrames;
  if (dropped) ++m_skippedFrames;
  std::lock_guard<std::mutex> stats(m_statsMutex);
  m_preEncodingRate.add(1);
}

void SendStream::deliverToEncoder(rtc::VideoSinkInterface<webrtc::VideoFrame>& sink, const webrtc::VideoFrame& frame,
                                  float factor, Size capturerScaled) {
  Utils::frameTrace("to-encoder", Utils::frameTraceStamp(frame.timestamp_us()));
  Size encoderScaled{0, 0};
  // The second halving, done only if the picture still has the size the capturer scaled it to. 2 *
  // 640 * 0.25 gives 320, and likewise 360 gives 180. The scaled picture goes out in a copy that
  // keeps the frame's time and rotation, so the caller's frame stays unchanged.
  if (factor <= 0.25f && area({frame.width(), frame.height()}) == area(capturerScaled)) {
    const int32_t w = static_cast<int32_t>(2 * frame.width() * 0.25);
    const int32_t h = static_cast<int32_t>(2 * frame.height() * 0.25);
    auto source = frame.video_frame_buffer()->ToI420();
    auto scaled = webrtc::I420Buffer::Create(w, h);
    libyuv::I420Scale(source->DataY(), source->StrideY(), source->DataU(), source->StrideU(), source->DataV(),
                      source->StrideV(), source->width(), source->height(), scaled->MutableDataY(),
                      scaled->StrideY(), scaled->MutableDataU(), scaled->StrideU(), scaled->MutableDataV(),
                      scaled->StrideV(), w, h, libyuv::kFilterBilinear);
    webrtc::VideoFrame copy = frame;
    copy.set_video_frame_buffer(scaled);
    sink.OnFrame(copy);
    encoderScaled = Size{w, h};
  } else {
    sink.OnFrame(frame);
  }
  std::lock_guard<std::mutex> guard(m_statsMutex);
  // 0x0 records that no second step took place; getStats then reports the capturer's size instead.
  m_encoderScaledSize = encoderScaled;
}

void SendStream::onCapturedFrameSizes(Size source, Size scaled) {
  std::lock_guard<std::mutex> guard(m_statsMutex);
  m_sourceSize = source;
  m_capturerScaledSize = scaled;
  m_sourceRate.add(1);
}

void SendStream::reconfigure(int32_t width, int32_t height, int32_t rotation) {
  bool had = false;
  {
    std::lock_guard<std::mutex> guard(m_configMutex);
    if (m_shuttingDown) {
      LOG_WRN("Skipping encoder reconfigure");
      return;
    }
    // Remembers whether a stream was running, so that a reconfigure does not start sending that
    // nobody asked for. The mutex is released between the steps because stopSending and
    // startSending take it themselves.
    had = m_sendStream != nullptr;
  }
  LOG_EVT("Reconfiguring encoder with resolution(%i,%i)", width, height);
  if (had) stopSending();
  int32_t fps = 0;
  {
    std::lock_guard<std::mutex> guard(m_configMutex);
    m_captureFormat.width = width;
    m_captureFormat.height = height;
    m_captureFormat.rotation = normalizeRotation(rotation);
    // The arriving size becomes the expected one, so the next picture of that size passes the
    // comparison in OnFrame.
    m_encoderFormat = computeEncoderFormat(m_captureFormat, true);
    m_reconfigurePending = false;
    fps = m_captureFormat.fps;
  }
  if (had) startSending();
  updateSendQuality(width, height, fps);
}

void SendStream::checkPicture() {
  if (!m_captureModule || !m_captureModule->CaptureStarted()) {
    // The application's last picture again, so that the far end keeps a
    // picture while nothing new comes.
    if (m_settings.external && !m_settings.externalPicture.empty()) pushExternalPicture(m_settings.externalPicture);
    return;
  }
  uint32_t captured = 0;
  uint32_t skipped = 0;
  {
    std::lock_guard<std::mutex> guard(m_configMutex);
    // The check is made once per capture start, on the fifth call. Earlier calls are too soon, and
    // later ones find the count beyond 5 until resetCounters sets it back.
    if (++m_watchdogTicks != 5) return;
    captured = m_capturedFrames;
    skipped = m_skippedFrames;
  }
  auto engine = Engine::instance();
  if (captured > 0) {
    // Pictures came after a switch of capture engine, so the engine is told that the switch from
    // the saved id to the current one succeeded.
    if (m_engineFailback && m_savedEngineId >= 0 && engine)
      engine->onCaptureEngineFailback(m_savedEngineId, CaptureFactory::getCaptureEngine(), true);
    m_engineFailback = m_capabilityFailback = false;
    m_savedEngineId = -1;
    return;
  }
  LOG_FLT("No picture alarm for channel(id=%u) with device(%s) captured=0, skipped=%u", channelIdForLog(),
          m_settings.device.name.c_str(), skipped);
  failback();
}

void SendStream::failback() {
  try {
    auto engine = Engine::instance();
    if (!engine) throw VoIPException("no video engine");
    // The first alarm keeps the capture engine and lets startCapture accept other sizes. If that
    // start also stays silent, the next alarm comes here with the flag set and goes on to another
    // capture engine. The flag must be set before startCapture, which reads it.
    if (!m_capabilityFailback) {
      LOG_EVT("Trying to find alternative capability to check");
      m_capabilityFailback = true;
      stopCapture(true);
      startCapture();
      return;
    }
    // No switch is made twice, nor away from a capture engine already known to work.
    if (m_engineFailback || engine->hasWorkingCaptureEngine()) {
      LOG_EVT("All capture failbacks have been done");
      captureFailed();
      return;
    }
    LOG_EVT("Trying to find alternative capture engine to check");
    m_engineFailback = true;
    m_savedEngineId = CaptureFactory::getCaptureEngine();
    int32_t next = -1;
    if (!CaptureFactory::nextCaptureEngine(next)) {
      LOG_EVT("Alternative capture engine wasn't found");
      captureFailed();
      return;
    }
    LOG_EVT("Found the next platform capture engine to check");
    CaptureFactory::setCaptureEngine(next);
    auto devices = engine->deviceManager();
    // The device list belongs to the previous capture engine, so it is rebuilt before the camera
    // is looked for.
    devices->reset();
    if (!devices->hasDevice(m_settings.device)) {
      LOG_FLT("Failed to failback to next capture engine: no corresponding device has been found.");
      captureFailed();
      return;
    }
    stopCapture(true);
    startCapture();
  } catch (const std::exception& error) {
    LOG_FLT("Capture failback failure: %s", error.what());
    captureFailed();
  }
}

void SendStream::captureFailed() {
  auto engine = Engine::instance();
  if (m_savedEngineId > 0 && engine)
    engine->onCaptureEngineFailback(m_savedEngineId, CaptureFactory::getCaptureEngine(), false);
  // Stops whatever the last attempt left running. The failback state is cleared after it, so a
  // later start begins from the first stage again.
  stopCapture(true);
  m_engineFailback = m_capabilityFailback = false;
  m_savedEngineId = -1;
  if (engine) {
    auto devices = engine->deviceManager();
    const uint32_t count = devices->getNumberOfCapabilities(m_settings.device);
    LOG_EVT("Capture device(%s) capabilities(%u):", m_settings.device.name.c_str(), count);
    for (uint32_t i = 0; i < count; ++i) {
      DevCapability capability;
      if (devices->getCapability(i, m_settings.device, capability))
        LOG_EVT(" capability#%u: capability%s", i, capability.toString().c_str());
      else
        LOG_FLT("Failed to get device(%s) capability(%u): not readable", m_settings.device.name.c_str(), i);
    }
  }
  if (m_listener) m_listener->onCaptureFailed(m_settings.device, m_settings.captureFormat, true);
  // If no capture engine has proved itself, the choice goes back to 0 and the device list is
  // rebuilt for it. This comes last, after the capabilities of the engine that failed were logged.
  if (engine && !engine->hasWorkingCaptureEngine()) {
    CaptureFactory::setCaptureEngine(0);
    engine->deviceManager()->reset();
  }
}

void SendStream::updateSendQuality(int32_t width, int32_t height, int32_t fps) {
  int32_t quality = -1;
  if (width != 0 && height != 0) {
    const Profile profile =
        Profile::forResolution(static_cast<uint32_t>(width), static_cast<uint32_t>(height), fps, 0, false);
    // The order is turned round: profile type 2 or higher gives quality 0, type 1 gives 1 and type
    // 0 gives 2. An empty size gives -1, and the listener hears of changes only.
    quality = profile.type >= 2 ? 0 : profile.type == 1 ? 1 : 2;
  }
  if (quality == m_sendQuality) return;
  m_sendQuality = quality;
  if (m_listener) m_listener->setSendQuality(quality);
}

void SendStream::getStats(SendLayerStats layers[3], CaptureStats& capture) {
  webrtc::VideoSendStream::Stats stats;
  bool sending = false;
  {
    std::lock_guard<std::mutex> guard(m_configMutex);
    if (m_sendStream) {
      // Read under m_configMutex, since stopSending may destroy the stream from another thread.
      stats = m_sendStream->GetStats();
      sending = true;
    }
  }
  if (m_captureModule) {
    std::lock_guard<std::mutex> guard(m_statsMutex);
    capture.srcWidth = m_sourceSize.first;
    capture.srcHeight = m_sourceSize.second;
    // The encoder's size counts when the second scaling step was made, otherwise the capturer's.
    const Size scaled = area(m_encoderScaledSize) != 0 ? m_encoderScaledSize : m_capturerScaledSize;
    capture.scaledWidth = scaled.first;
    capture.scaledHeight = scaled.second;
    capture.src_rate = static_cast<int32_t>(m_sourceRate.rate());
    capture.pre_rate = static_cast<int32_t>(m_preEncodingRate.rate());
  }
  if (sending) capture.post_rate = stats.encode_frame_rate;
  for (const auto& [ssrc, s] : stats.substreams) {
    // The top four bits of the SSRC in the program's order tell the layer: 0x92345678 gives 9 and
    // goes to layers[1], 12 goes to layers[2], and other values go to layers[0].
    const uint32_t type = reversed(ssrc) >> 28;
    SendLayerStats& l = layers[type == 9 ? 1 : type == 12 ? 2 : 0];
    l.totalBitrate = static_cast<uint32_t>(s.total_bitrate_bps);
    const auto& sent = s.rtp_stats.transmitted;
    const auto& again = s.rtp_stats.retransmitted;
    l.transmittedBytes = static_cast<uint32_t>(sent.header_bytes + sent.payload_bytes + sent.padding_bytes);
    l.transmittedPackets = sent.packets;
    l.retransmittedBytes = static_cast<uint32_t>(again.header_bytes + again.payload_bytes + again.padding_bytes);
    l.retransmittedPackets = again.packets;
    l.width = static_cast<uint32_t>(s.width);
    l.height = static_cast<uint32_t>(s.height);
    l.encodeFps = static_cast<uint32_t>(stats.encode_frame_rate);
    l.captureRate = static_cast<uint32_t>(std::max(0.0, static_cast<double>(stats.input_frame_rate)));
    l.keyFrames = static_cast<uint32_t>(s.frame_counts.key_frames);
    l.deltaFrames = static_cast<uint32_t>(s.frame_counts.delta_frames);
    // Report block data is missing until the far end has reported on the stream; loss and jitter
    // read 0 until then.
    l.fractionLost = s.report_block_data ? s.report_block_data->report_block().fraction_lost : 0;
    l.packetsLost = s.report_block_data ? static_cast<uint32_t>(s.report_block_data->report_block().packets_lost) : 0;
    l.jitter = s.report_block_data ? s.report_block_data->report_block().jitter : 0;
    l.nackPackets = s.rtcp_packet_type_counts.nack_packets;
    l.uniqueNackRequests = s.rtcp_packet_type_counts.unique_nack_requests;
    l.active = false;
  }
  // The rates are measured separately and may disagree a little, so each stage is limited to the
  // one before: 30, 31 and 32 become 30, 30 and 30.
  capture.pre_rate = std::min(capture.pre_rate, capture.src_rate);
  capture.post_rate = std::min(capture.post_rate, capture.pre_rate);
}

bool SendStream::SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) {
  std::lock_guard<std::mutex> guard(m_transportMutex);
  // WebRTC is told true even when a packet is dropped, here and below. The mutex stays held during
  // the send, so the transport is not replaced under it.
  if (!m_settings.transport) return true;
  MTE::RTPHeader header;
  try {
    header.parse(packet, length);
  } catch (const VoIPException&) {
    return true;
  }
  const uint32_t ssrc = reversed(header.ssrc);
  // The top four bits differ between layers and are masked off, so the packets of all layers match
  // one base.
  if ((ssrc & 0x0FFFFFFFu) != m_settings.ssrcBase) {
    LOG_FLT("Drop video packet(ssrc=0x%x) - unknown SSRC", header.ssrc);
    return true;
  }
  MTE::PacketOptions out;
  out.packetId = options.packet_id;
  out.includedInFeedback = options.included_in_feedback;
  out.includedInAllocation = options.included_in_allocation;
  Utils::frameTracePacket("paced", packet, length);
  m_settings.transport->SendRtp(packet, length, out);
  Utils::frameTracePacket("sent", packet, length);
  return true;
}

bool SendStream::SendRtcp(const uint8_t* packet, size_t length) {
  std::lock_guard<std::mutex> guard(m_transportMutex);
  if (m_settings.transport) m_settings.transport->SendRtcp(packet, length);
  return true;
}

void SendStream::AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink, const rtc::VideoSinkWants& wants) {
  std::lock_guard<std::mutex> guard(m_sinkMutex);
  m_encoderSink = sink;
  m_wantsRotationApplied = wants.rotation_applied;
}

void SendStream::RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) {
  std::lock_guard<std::mutex> guard(m_sinkMutex);
  // Compared first, so that a late removal of an old sink does not take away the one that replaced
  // it.
  if (m_encoderSink == sink) m_encoderSink = nullptr;
}

}  // namespace ViE
}  // namespace gn
