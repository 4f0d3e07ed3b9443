// The application's view of the SDK's video-processing module (video
// effects computed by a helper process): configure it once, switch effects
// on and off with an effect record, and ask how it is doing.
//
// Threads: configure and setState from the application's threads; the
// queries from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bgsep/processor/EffectParameters.h"
#include "video_dump/DumpWriter.h"

namespace tb {

class CaptureHandlerProvider;
class IVideoNotificationsDelegate;

struct VideoProcessingConfig {
  std::string channel;
  IVideoNotificationsDelegate* listener = nullptr;
  uint32_t frameBudget = 0;
  bool external = false;
  ipc::ExchangeTiming timing;
};

class IVideoProcessing {
 public:
  virtual ~IVideoProcessing() = default;
  virtual bool configure(const VideoProcessingConfig& config) = 0;
  // Effects on when the state's effect is not 0; the answer says whether
  // they run (always true for off).
  virtual bool setState(const VideoProcessing::EffectParameters& state) = 0;
  virtual bool isConfigured() const = 0;
  // Configured, and no frame went through for `seconds`.
  virtual bool isIdle(uint64_t seconds) const = 0;
  // Why the helper's channel could not be opened (0: it could).
  virtual int32_t lastError() const = 0;
  // What the SDK video feature's setCaptureHandler takes.
  virtual CaptureHandlerProvider* captureProvider() = 0;
  // Processing outside the capture callback: the frame is changed in place
  // when the helper answered; false when it did not (the frame keeps its
  // pixels).
  virtual bool processFrame(VideoProcessing::I420FrameBuffer& frame, int64_t timestampUs) = 0;
  // A delegate going away takes itself off (nothing when another is set).
  virtual void dropListener(IVideoNotificationsDelegate* listener) = 0;
};

// The process-wide module, made on first use.
std::shared_ptr<IVideoProcessing> videoProcessing();
// A module of its own, over a capture handler of its own that no camera
// feeds: its frames come only through processFrame.
std::shared_ptr<IVideoProcessing> makeVideoProcessing();

}  // namespace tb
