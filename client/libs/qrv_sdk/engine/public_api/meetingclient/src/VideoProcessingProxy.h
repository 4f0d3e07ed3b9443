// The SDK's video-processing module: through it the application switches
// video effects on and off and configures them. It owns the video processor
// (the frame exchange with the effects helper), hands it the frames of the
// process-wide capture handler, and tells the application's video delegate
// when the effects started, stopped or could not start.
//
// One module per process (instance); tests make their own over a capture
// handler of theirs.
//
// Threads: configure and setState come from the application's threads; the
// capture handler calls process on the capture thread under its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "apigate/SdkModule.h"
#include "bgsep/processor/VideoProcessor.h"
#include "meetingclient/VideoProcessing.h"
#include "meetingclient/src/CaptureHandler.h"

namespace tb {

class VideoProcessingProxy : public VideoProcessing::FrameProcessor,
                             public CaptureHandlerProvider,
                             public SdkModule,
                             public IVideoProcessing {
 public:
  using Processor = VideoProcessing::VideoProcessor<VideoProcessing::I420FrameBuffer>;

  // The process-wide module over the process-wide capture handler, made and
  // registered by the first call.
  static std::shared_ptr<VideoProcessingProxy> instance();

  explicit VideoProcessingProxy(VideoCaptureHandler& handler);
  ~VideoProcessingProxy() override;

  // On: frames are processed inside the capture callback (the handler is
  // returned); off: by the application's own call (null).
  VideoCaptureHandler* useCaptureCallback(bool on);
  bool configure(const VideoProcessingConfig& config) override;
  // Effects on when the state's effect is not 0.
  bool setState(const VideoProcessing::EffectParameters& state) override;
  bool isInitialized() const { return processor_.hasClient(); }
  bool isConfigured() const override { return isInitialized(); }
  // The helper's last exchange lies less than `seconds` back.
  bool isRecentlyActive(uint64_t seconds) const;
  // Configured, and no frame went through for `seconds`.
  bool isIdle(uint64_t seconds) const override;
  int32_t getState() const { return processor_.state(); }
  int32_t lastError() const override { return getState(); }
  CaptureHandlerProvider* captureProvider() override { return this; }

  // FrameProcessor: the frame is changed in place; it is never dropped.
  bool process(const VideoProcessing::I420FrameBuffer& in, VideoProcessing::I420FrameBuffer& out,
               int64_t timestampUs) override;
  bool isActive() const override { return processor_.isConnected(); }
  bool processFrame(VideoProcessing::I420FrameBuffer& frame, int64_t timestampUs) override;
  void dropListener(IVideoNotificationsDelegate* listener) override { listener_.compare_exchange_strong(listener, nullptr); }

  VideoCaptureHandler* getCaptureHandler(int32_t kind) override { return kind == 1 ? &handler_ : nullptr; }

  const char* name() const override { return "video_effect"; }
  void registerVersion(Utils::AppVersion&) override {}

  Processor& processor() { return processor_; }

 private:
  enum class Notice { None, Started, Stopped, Failed };
  bool apply(bool on, Notice& notice);

  VideoCaptureHandler& handler_;
  Processor processor_;
  std::atomic<IVideoNotificationsDelegate*> listener_{nullptr};
  std::mutex lock_;  // one configure or setState at a time
};

}  // namespace tb
