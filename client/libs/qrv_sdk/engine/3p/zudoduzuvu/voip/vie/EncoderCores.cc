/*
 * Puts a thin layer around a video encoder factory so that each encoder it makes is initialised
 * with a core count capped by a processor-count function. limitEncoderCores builds the outer
 * factory, whose CreateVideoEncoder wraps the inner encoder, and the cap is applied when
 * InitEncode runs. The same encoder layer also reports pictures to the frame trace on their way in
 * and, through a callback placed in between, on their way out. Other calls are forwarded
 * unchanged.
 */
#include "voip/vie/EncoderCores.h"

#include <sched.h>

#include <utility>
#include <vector>

#include "common/FrameTrace.h"
#include "voip/voe/WebRtcGuard.h"

#include "api/video_codecs/video_encoder.h"
#include "api/video_codecs/video_encoder_factory.h"

namespace gn {
namespace ViE {

namespace {

// With the frame trace on: each encoded picture's stage by the RTP time
// stamp it goes out under, with its layer (the encoding's start notes the
// capture stamp beside that time stamp).
class TracedEncodeCallback : public webrtc::EncodedImageCallback {
 public:
  explicit TracedEncodeCallback(webrtc::EncodedImageCallback* next) : m_next(next) {}
  Result OnEncodedImage(const webrtc::EncodedImage& image, const webrtc::CodecSpecificInfo* info) override {
    // A picture without a spatial index is traced as layer 0.
    Utils::frameTrace("encoded", image.Timestamp(), static_cast<uint32_t>(image.SpatialIndex().value_or(0)));
    return m_next->OnEncodedImage(image, info);
  }
  void OnDroppedFrame(DropReason reason) override { m_next->OnDroppedFrame(reason); }

 private:
  // Not owned: the registered callback must stay valid for as long as the encoder may deliver
  // pictures.
  webrtc::EncodedImageCallback* m_next;
};

class CoreLimitedEncoder : public webrtc::VideoEncoder {
 public:
  CoreLimitedEncoder(std::unique_ptr<webrtc::VideoEncoder> encoder, std::function<int()> processors)
      : m_encoder(std::move(encoder)), m_processors(std::move(processors)) {}

  // The base class gives this and several other methods default bodies. Each needs its forward
  // here, since a missing one would still compile but the inner encoder would not get the call.
  void SetFecControllerOverride(webrtc::FecControllerOverride* fec) override {
    m_encoder->SetFecControllerOverride(fec);
  }
  int InitEncode(const webrtc::VideoCodec* codec, const Settings& settings) override {
    Settings limited = settings;
    // Asked at each initialisation, so a changed limit takes effect at the next InitEncode. Told 8
    // cores with 2 allowed, the encoder gets 2; with 16 allowed, or 0 for unknown, it keeps 8.
    const int allowed = m_processors ? m_processors() : 0;
    if (allowed > 0 && allowed < limited.number_of_cores) limited.number_of_cores = allowed;
    return m_encoder->InitEncode(codec, limited);
  }
  int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback* callback) override {
    // The trace switch is read at registration only; turning it on later adds no "encoded" stage
    // until a callback is registered again. A null callback is passed on as null, not wrapped.
    if (!Utils::frameTraceOn() || !callback) return m_encoder->RegisterEncodeCompleteCallback(callback);
    m_traced = std::make_unique<TracedEncodeCallback>(callback);
    return m_encoder->RegisterEncodeCompleteCallback(m_traced.get());
  }
  int32_t Release() override { return m_encoder->Release(); }
  int32_t Encode(const webrtc::VideoFrame& frame, const std::vector<webrtc::VideoFrameType>* types) override {
    // Recorded before the inner call, so the stage appears even when encoding then fails.
    Utils::frameTrace("encode", Utils::frameTraceStamp(frame.timestamp_us()), frame.timestamp());
    return m_encoder->Encode(frame, types);
  }
  void SetRates(const RateControlParameters& parameters) override { m_encoder->SetRates(parameters); }
  void OnPacketLossRateUpdate(float rate) override { m_encoder->OnPacketLossRateUpdate(rate); }
  void OnRttUpdate(int64_t rttMs) override { m_encoder->OnRttUpdate(rttMs); }
  void OnLossNotification(const LossNotification& notification) override {
    m_encoder->OnLossNotification(notification);
  }
  EncoderInfo GetEncoderInfo() const override { return m_encoder->GetEncoderInfo(); }

 private:
  // Declared before the encoder, which may call it until it is gone.
  std::unique_ptr<TracedEncodeCallback> m_traced;
  std::unique_ptr<webrtc::VideoEncoder> m_encoder;
  std::function<int()> m_processors;
};

class CoreLimitedFactory : public webrtc::VideoEncoderFactory {
 public:
  CoreLimitedFactory(std::unique_ptr<webrtc::VideoEncoderFactory> factory, std::function<int()> processors)
      : m_factory(std::move(factory)), m_processors(std::move(processors)) {}

  std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override { return m_factory->GetSupportedFormats(); }
  std::vector<webrtc::SdpVideoFormat> GetImplementations() const override { return m_factory->GetImplementations(); }
  CodecSupport QueryCodecSupport(const webrtc::SdpVideoFormat& format,
                                 absl::optional<std::string> scalabilityMode) const override {
    return m_factory->QueryCodecSupport(format, std::move(scalabilityMode));
  }
  std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat& format) override {
    auto encoder = m_factory->CreateVideoEncoder(format);
    // A null from the inner factory is passed on, because a wrapper around it would dereference
    // null at its first call. Each encoder gets its own copy of the processor function and does
    // not depend on this factory's lifetime.
    if (!encoder) return nullptr;
    return std::make_unique<CoreLimitedEncoder>(std::move(encoder), m_processors);
  }
  std::unique_ptr<EncoderSelectorInterface> GetEncoderSelector() const override {
    return m_factory->GetEncoderSelector();
  }

 private:
  std::unique_ptr<webrtc::VideoEncoderFactory> m_factory;
  std::function<int()> m_processors;
};

}  // namespace

int allowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Process id 0 means the calling thread. A thread bound to processors 2 and 3 yields 2; a failed
  // call yields 0, which InitEncode takes as no limit.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// `factory` must not be null, as the wrapper calls it unchecked. An empty `processors` is accepted
// and sets no limit.
std::unique_ptr<webrtc::VideoEncoderFactory> limitEncoderCores(std::unique_ptr<webrtc::VideoEncoderFactory> factory,
                                                               std::function<int()> processors) {
  return std::make_unique<CoreLimitedFactory>(std::move(factory), std::move(processors));
}

}  // namespace ViE
}  // namespace gn
