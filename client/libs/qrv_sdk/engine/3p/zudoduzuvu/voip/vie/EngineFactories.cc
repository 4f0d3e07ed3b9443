// The video engine's codec factories and device manager.
#include "api/video/builtin_video_bitrate_allocator_factory.h"
#include "media/engine/internal_decoder_factory.h"
#include "api/video_codecs/builtin_video_encoder_factory.h"
#include "api/video_codecs/video_decoder.h"
#include "common/FrameTrace.h"
#include "common/Logger.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/DeviceManager.h"
#include "voip/vie/EncoderCores.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

namespace {

// With the frame trace on: when each picture's decoding starts, by its RTP
// time stamp (the decoded picture's stage is the receive stream's).
class TracedDecoder : public webrtc::VideoDecoder {
 public:
  // The decoder must not be null, since each call is forwarded to it unchecked;
  // TracedDecoderFactory returns before wrapping a null one.
  explicit TracedDecoder(std::unique_ptr<webrtc::VideoDecoder> decoder) : m_decoder(std::move(decoder)) {}
  bool Configure(const Settings& settings) override { return m_decoder->Configure(settings); }
  int32_t Decode(const webrtc::EncodedImage& image, bool missingFrames, int64_t renderTimeMs) override {
    Utils::frameTrace("decode", image.Timestamp());
    return m_decoder->Decode(image, missingFrames, renderTimeMs);
  }
  int32_t RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback* callback) override {
    return m_decoder->RegisterDecodeCompleteCallback(callback);
  }
  int32_t Release() override { return m_decoder->Release(); }
  DecoderInfo GetDecoderInfo() const override { return m_decoder->GetDecoderInfo(); }
  const char* ImplementationName() const override { return m_decoder->ImplementationName(); }

 private:
  std::unique_ptr<webrtc::VideoDecoder> m_decoder;
};

// Overrides creation only, so the formats it reports stay those of InternalDecoderFactory. A
// format that yields no decoder gives null here too.
class TracedDecoderFactory : public webrtc::InternalDecoderFactory {
 public:
  std::unique_ptr<webrtc::VideoDecoder> CreateVideoDecoder(const webrtc::SdpVideoFormat& format) override {
    auto decoder = InternalDecoderFactory::CreateVideoDecoder(format);
    if (!decoder) return nullptr;
    return std::make_unique<TracedDecoder>(std::move(decoder));
  }
};

// The trace switch is read when the factory is made, so turning the trace on later does not wrap
// the decoders of a factory that already exists.
std::unique_ptr<webrtc::VideoDecoderFactory> makeDecoderFactory() {
  if (Utils::frameTraceOn()) return std::make_unique<TracedDecoderFactory>();
  return std::make_unique<webrtc::InternalDecoderFactory>();
}

}  // namespace

// The three factories are made together on first use. The engine's getters hand out bare pointers
// into this object, so it has to outlive every call that was given one.
class Engine::MediaFactories {
 public:
  std::unique_ptr<webrtc::VideoDecoderFactory> decoders = makeDecoderFactory();
  std::unique_ptr<webrtc::VideoEncoderFactory> encoders = limitEncoderCores(webrtc::CreateBuiltinVideoEncoderFactory());
  std::unique_ptr<webrtc::VideoBitrateAllocatorFactory> allocators =
      webrtc::CreateBuiltinVideoBitrateAllocatorFactory();
};

// Whichever of the three getters runs first makes the whole set, and the lock keeps two threads
// from making it twice. The caller does not own the result.
webrtc::VideoDecoderFactory* Engine::decoderFactory() {
  std::lock_guard<std::mutex> guard(m_factoriesLock);
  if (!m_factories) m_factories = std::make_shared<MediaFactories>();
  return m_factories->decoders.get();
}

webrtc::VideoEncoderFactory* Engine::encoderFactory() {
  std::lock_guard<std::mutex> guard(m_factoriesLock);
  if (!m_factories) m_factories = std::make_shared<MediaFactories>();
  return m_factories->encoders.get();
}

webrtc::VideoBitrateAllocatorFactory* Engine::bitrateAllocatorFactory() {
  std::lock_guard<std::mutex> guard(m_factoriesLock);
  if (!m_factories) m_factories = std::make_shared<MediaFactories>();
  return m_factories->allocators.get();
}

// Callers get a share in the manager, so one obtained before replaceDeviceManager stays alive
// until its last holder lets go.
std::shared_ptr<DeviceManager> Engine::deviceManager() {
  std::lock_guard<std::mutex> guard(m_factoriesLock);
  if (!m_deviceManager) m_deviceManager = std::make_shared<DeviceManager>();
  return m_deviceManager;
}

int32_t Engine::captureEngine() const { return CaptureFactory::getCaptureEngine(); }

void Engine::replaceDeviceManager() {
  auto fresh = std::make_shared<DeviceManager>();
  // Declared before the guard and therefore destroyed after it: if this was the last reference,
  // the old manager's destructor runs with m_factoriesLock already released. The new manager is
  // likewise built before the lock is taken.
  std::shared_ptr<DeviceManager> old;
  std::lock_guard<std::mutex> guard(m_factoriesLock);
  old.swap(m_deviceManager);
  m_deviceManager = std::move(fresh);
}

}  // namespace ViE
}  // namespace gn
