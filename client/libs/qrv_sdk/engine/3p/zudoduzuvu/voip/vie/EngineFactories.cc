// The video engine's codec factories and device manager.
#include "api/video/builtin_video_bitrate_allocator_factory.h"
#include "media/engine/internal_decoder_factory.h"
#include "api/video_codecs/builtin_video_encoder_factory.h"
#include "common/Logger.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/DeviceManager.h"
#include "voip/vie/EncoderCores.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

class Engine::MediaFactories {
 public:
  std::unique_ptr<webrtc::VideoDecoderFactory> decoders = std::make_unique<webrtc::InternalDecoderFactory>();
  std::unique_ptr<webrtc::VideoEncoderFactory> encoders = limitEncoderCores(webrtc::CreateBuiltinVideoEncoderFactory());
  std::unique_ptr<webrtc::VideoBitrateAllocatorFactory> allocators =
      webrtc::CreateBuiltinVideoBitrateAllocatorFactory();
};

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

std::shared_ptr<DeviceManager> Engine::deviceManager() {
  std::lock_guard<std::mutex> guard(m_factoriesLock);
  if (!m_deviceManager) m_deviceManager = std::make_shared<DeviceManager>();
  return m_deviceManager;
}

int32_t Engine::captureEngine() const { return CaptureFactory::getCaptureEngine(); }

void Engine::replaceDeviceManager() {
  auto fresh = std::make_shared<DeviceManager>();
  std::shared_ptr<DeviceManager> old;
  std::lock_guard<std::mutex> guard(m_factoriesLock);
  old.swap(m_deviceManager);
  m_deviceManager = std::move(fresh);
}

}  // namespace ViE
}  // namespace gn
