/*
 * Switches the effects processor on and off and feeds it frames. configure hooks the module into
 * the capture handler and passes the settings on; setState then starts or stops the processor
 * through apply, hands it the effect and tells the listener. Frames come from the capture handler
 * through process or from a direct processFrame call, and reach the processor only while it is
 * connected. configure must come before setState.
 */
#include "meetingclient/src/VideoProcessingProxy.h"

#include "common/Logger.h"
#include "meetingclient/Notifications.h"

namespace tb {

// The static's initialiser runs once even when several threads make the first call, so only one
// module is made and registered.
std::shared_ptr<VideoProcessingProxy> VideoProcessingProxy::instance() {
  static std::shared_ptr<VideoProcessingProxy> module = [] {
    auto made = std::make_shared<VideoProcessingProxy>(VideoCaptureHandler::instance());
    made->registerModule();
    return made;
  }();
  return module;
}

std::shared_ptr<IVideoProcessing> videoProcessing() { return VideoProcessingProxy::instance(); }

namespace {

class NoDumpWriter : public DumpWriter {
 public:
  bool open() override { return false; }
  bool writeFrame(const VideoProcessing::I420FrameBuffer&) override { return true; }
  void close() override {}
};

// Members are destroyed in reverse order, so the proxy's destructor can still call the handler,
// and the handler never outlives its writer.
struct OwnModule {
  NoDumpWriter writer;
  VideoCaptureHandler handler{writer};
  VideoProcessingProxy proxy{handler};
};

}  // namespace

std::shared_ptr<IVideoProcessing> makeVideoProcessing() {
  auto own = std::make_shared<OwnModule>();
  // Points at the proxy but shares ownership of the whole OwnModule, so the handler lives as long
  // as the caller's pointer.
  return std::shared_ptr<IVideoProcessing>(own, &own->proxy);
}

VideoProcessingProxy::VideoProcessingProxy(VideoCaptureHandler& handler) : handler_(handler) {}

// The handler is only referenced and may outlive the module, so it must not keep a pointer to it.
VideoProcessingProxy::~VideoProcessingProxy() {
  handler_.setProcessingEnabled(false);
  handler_.setProcessor(nullptr);
}

VideoCaptureHandler* VideoProcessingProxy::useCaptureCallback(bool on) {
  processor_.setExternal(!on);
  return on ? &handler_ : nullptr;
}

bool VideoProcessingProxy::configure(const VideoProcessingConfig& config) {
  std::lock_guard<std::mutex> guard(lock_);
  handler_.setProcessor(this);
  handler_.setProcessingEnabled(true);
  listener_ = config.listener;
  VideoProcessing::ProcessorConfig pc;
  pc.channel = config.channel;
  pc.external = config.external;
  pc.timing = config.timing;
  return processor_.configure(pc);
}

// Going from effect 1 to 2 while connected gives no notice, only the new effect; effect 0 gives
// Stopped each time, even when already stopped. The notice leaves the locked block first because
// lock_ is not recursive.
bool VideoProcessingProxy::setState(const VideoProcessing::EffectParameters& state) {
  Notice notice = Notice::None;
  bool ok;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ok = apply(state.effect != 0, notice);
    LOG_DBG("[vb] VideoProcessingProxy::setState");
    processor_.setEffect(state);
  }
  // The delegate may come straight back with another state.
  if (IVideoNotificationsDelegate* listener = listener_.load()) {
    if (notice == Notice::Stopped) listener->onVideoEffectsStopped();
    if (notice == Notice::Started) listener->onVideoEffectsStarted();
    if (notice == Notice::Failed) listener->onVideoEffectsError(getState());
  }
  return ok;
}

bool VideoProcessingProxy::apply(bool on, Notice& notice) {
  if (!isInitialized()) LOG_FLT("[effects] VideoEffects client not initialized, use Configure method first");
  handler_.setProcessingEnabled(on);
  if (!on) {
    processor_.stop();
    notice = Notice::Stopped;
    return true;
  }
  if (processor_.isConnected()) return true;
  if (processor_.start()) {
    if (processor_.isExternal())
      LOG_INF("[effects] use external processing by ApplyVideoEffect");
    else
      LOG_INF("[effects] use internal processing by VoIP client capture callback");
    notice = Notice::Started;
    return true;
  }
  notice = Notice::Failed;
  return false;
}

bool VideoProcessingProxy::isRecentlyActive(uint64_t seconds) const {
  return isInitialized() && !processor_.secondsSinceActivity(seconds);
}

bool VideoProcessingProxy::isIdle(uint64_t seconds) const {
  return isInitialized() && processor_.secondsSinceActivity(seconds);
}

bool VideoProcessingProxy::processFrame(VideoProcessing::I420FrameBuffer& frame, int64_t timestampUs) {
  return processor_.isConnected() && processor_.processFrame(frame, timestampUs);
}

// The result of the exchange is ignored, unlike in processFrame: without a connection the frame
// passes on as it came.
bool VideoProcessingProxy::process(const VideoProcessing::I420FrameBuffer&, VideoProcessing::I420FrameBuffer& out,
                                   int64_t timestampUs) {
  if (processor_.isConnected()) processor_.processFrame(out, timestampUs);
  return true;
}

}  // namespace tb
