// The video feature. It keeps no video state: each operation logs its
// "[SDK][API][Video]" line where it has one and goes to the session (the
// video call, presenters, conference mode, external capture) or to the
// session's video engine proxy (cameras, capture, renderers, frames,
// statistics, source quality, the dump), once; a missing target gives the
// neutral value. The per-frame pair goes through the session's video engine
// slot, taken when the feature is made, and so locks no session object.
#pragma once

#include <memory>
#include <string>

#include "meetingclient/src/proxies/MeetingFeatures.h"

namespace tb {
class VideoEngineProxy;
class VideoEngineSlot;
}

namespace tb::meeting {

class MeetingVideoFeatureImpl final : public MeetingFeatureImpl<MeetingVideoFeature> {
 public:
  MeetingVideoFeatureImpl(MeetingSessionProxy* owner, std::string tag);

  bool start(int32_t kind, bool flag) override;
  bool stop() override;
  void enableAutoReceive(bool enable) override;
  bool isAutoVideoReceiveEnabled() override;
  void setConferenceMode(const types::ConferenceMode& mode) override;
  types::ConferenceMode getConferenceMode() override;
  void setViewLayoutFormat(const TileSize& minimum, const TileSize& maximum) override;
  void setViewLayoutFlags(int32_t flags) override;
  int32_t getPresentersStackHead(uintptr_t* head) override;
  std::vector<uint32_t> getPresenters(int32_t first, int32_t count) override;
  void rewindSecondaryStreams(int32_t steps) override;
  bool isVideoCallActive() override;
  bool isVideoEnabled() override;
  void enableVideo() override;
  void disableVideo(bool flag) override;
  bool isVideoProposed() override;
  void rejectVideo() override;
  bool isVideoPresenter() override;
  types::SessionId videoPresenter(uint32_t sourceType) override;
  int32_t getVideoSource(uint32_t key) override;
  void rescanVideoDevices() override;
  std::vector<gn::ViE::Device> getVideoDevices() override;
  gn::ViE::Device getCaptureDevice() override;
  void startVideoCapturing(const gn::ViE::Device& device, uint32_t width, uint32_t height, bool apply) override;
  void startVideoCapturing(const gn::ViE::Device& device, const gn::ViE::DevCapability& capability,
                           bool apply) override;
  void stopVideoCapturing(bool apply) override;
  bool isVideoCapturingRequested() override;
  gn::ViE::DevCapability getCaptureCapability() override;
  std::vector<gn::ViE::DevCapability> getDeviceCapabilities(const gn::ViE::Device& device) override;
  void addVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer) override;
  void stopVideoRenderer(uint32_t sourceId) override;
  void removeVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer) override;
  gn::ViE::Statistics getVideoStatistics() override;
  void forceCaptureOveruse(bool on) override;
  void enableRenderOveruse(bool on) override;
  ScreenSharingStats getScreenSharingStats() override;
  void selectVideoPresenter(uint32_t sourceType, types::SessionId presenter) override;
  void lockVideoPresenter(uint32_t sourceType) override;
  void unlockVideoPresenter(uint32_t sourceType) override;
  void enableSelfView(bool on) override;
  void enableSelfMirroring(bool on) override;
  void selectSourceQuality(const std::map<uint32_t, int32_t>& qualities) override;
  void selectSourceQuality(uint32_t sourceId, int32_t quality) override;
  void resetSourcesQuality() override;
  void enableExternalCapture(bool on) override;
  void setExternalDevCapability(const gn::ViE::DevCapability& capability) override;
  gn::ViE::DevCapability externalDevCapability() override;
  void setRenderFormat(int32_t format) override;
  bool onExternalCaptureFrame(const uint8_t* data, uint32_t length, int32_t format, int32_t width,
                              int32_t height) override;
  void promoteVideoGroup(int32_t group, bool flag) override;
  void enableBlackFrames(bool on) override;
  bool isVideoAvailable() override;
  bool isVideoEngineRunning() override;
  std::shared_ptr<gn::ViE::Frame> acquireRenderFrame(uint32_t sourceId) override;
  void releaseRenderFrame(const std::shared_ptr<gn::ViE::Frame>& frame) override;
  void suspendFeed(bool suspend) override;
  void setCaptureHandler(CaptureHandlerProvider* provider) override;
  void configureVideoDump(const VideoDumpConfig& config) override;
  void setVideoDumpLocation(const std::string& folder) override;
  void setVideoDumpMetadata(const std::string& metadata) override;
  void startVideoDump() override;
  void stopVideoDump() override;

 private:
  // The proxy's answer, or the neutral value without a session or proxy.
  template <class R, class F>
  R proxy(R neutral, F f);
  template <class F>
  void proxy(F f);

  // The session's slot; empty when the session was gone before the feature
  // was made (it cannot come back).
  const std::shared_ptr<VideoEngineSlot> m_frames;
};

}  // namespace tb::meeting
