// A video feature for tests: it records what the application asks of it,
// lends the frames a test hands it, and calls its renderers from whatever
// thread the test delivers on.
#pragma once

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "meetingclient/MeetingFeatures.h"

namespace qrv_test {

// Keeps its recorded calls, its renderer list and the current frame of each stream behind one
// mutex. deliver and deliverTo store a frame under a stream index and then call onFrame; a
// renderer can answer by taking the frame through acquireRenderFrame and handing it back through
// releaseRenderFrame, and `lent` holds the difference. Some setters append their arguments to
// public vectors that a test can compare afterwards. The remaining overrides do nothing or return
// a value-initialised result.
class FakeVideoFeature : public tb::meeting::MeetingVideoFeature {
 public:
  // Points into this object, so the session is valid only while the fake lives.
  tb::meeting::MeetingSession* session() override { return &session_; }
  // Code run against this fake has to manage without a configuration.
  tb::meeting::MeetingConfiguration* configuration() override { return nullptr; }

  void setConferenceMode(const tb::types::ConferenceMode& mode) override {
    std::lock_guard<std::mutex> guard(lock_);
    modes.push_back(mode);
  }
  void setViewLayoutFlags(int32_t flags) override {
    std::lock_guard<std::mutex> guard(lock_);
    flagCalls.push_back(flags);
  }
  void setViewLayoutFormat(const TileSize& minimum, const TileSize& maximum) override {
    std::lock_guard<std::mutex> guard(lock_);
    formats.push_back({minimum, maximum});
  }
  void rewindSecondaryStreams(int32_t steps) override {
    std::lock_guard<std::mutex> guard(lock_);
    rewinds.push_back(steps);
  }
  void selectVideoPresenter(uint32_t sourceType, tb::types::SessionId presenter) override {
    std::lock_guard<std::mutex> guard(lock_);
    selections.push_back({sourceType, presenter.value});
  }
  void addVideoRenderer(const std::shared_ptr<tb::VideoRenderer>& renderer) override {
    std::lock_guard<std::mutex> guard(lock_);
    // The list holds a strong reference, so a renderer stays alive at least until it is removed.
    // Adding one twice stores it twice, and deliver then calls it twice per frame.
    renderers.push_back(renderer);
    ++added;
  }
  void removeVideoRenderer(const std::shared_ptr<tb::VideoRenderer>& renderer) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Drops each entry equal to the renderer, duplicates included. `removed` counts calls, not
    // entries, so it goes up even when nothing matched.
    renderers.erase(std::remove(renderers.begin(), renderers.end(), renderer), renderers.end());
    ++removed;
  }
  std::shared_ptr<gn::ViE::Frame> acquireRenderFrame(uint32_t sourceId) override {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = current_.find(sourceId);
    // An unknown stream and a stream whose stored frame is null both give null and leave `lent`
    // alone, which matches releaseRenderFrame ignoring null.
    if (it == current_.end() || !it->second) return nullptr;
    ++lent;
    return it->second;
  }
  void releaseRenderFrame(const std::shared_ptr<gn::ViE::Frame>& frame) override {
    // Takes no lock, so `lent` has to be atomic: a release may run on another thread than an
    // acquire.
    if (frame) --lent;
  }

  // Makes the frame the stream's current one and notifies its renderers on
  // the calling thread, as the engine's rendering thread does.
  void deliver(uint32_t streamIndex, const std::shared_ptr<gn::ViE::Frame>& frame) {
    // The targets are gathered under the lock and called after it is released. A renderer may call
    // acquireRenderFrame from onFrame, which locks the same non-recursive mutex, so calling it
    // inside the locked block could deadlock. The copied pointers also keep a renderer alive if it
    // is removed in between.
    std::vector<std::shared_ptr<tb::VideoRenderer>> targets;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Stored before onFrame runs, so a renderer that acquires during its callback finds this
      // frame.
      current_[streamIndex] = frame;
      for (auto& r : renderers)
        if (r->streamIndex() == streamIndex) targets.push_back(r);
    }
    for (auto& r : targets) r->onFrame(frame);
  }
  // Notifies renderers even when they were removed (a removal the engine
  // has not run yet).
  void deliverTo(const std::shared_ptr<tb::VideoRenderer>& renderer, const std::shared_ptr<gn::ViE::Frame>& frame) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The renderer's own index is the key, so an acquire from onFrame finds the frame even when
      // the renderer has left the list.
      current_[renderer->streamIndex()] = frame;
    }
    renderer->onFrame(frame);
  }
  size_t rendererCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return renderers.size();
  }

  // From here on `return {}` means false, zero or an empty object. Nothing is echoed back:
  // getConferenceMode, for one, does not return what setConferenceMode recorded.
  bool start(int32_t, bool) override { return {}; }
  bool stop() override { return {}; }
  void enableAutoReceive(bool) override {}
  bool isAutoVideoReceiveEnabled() override { return {}; }
  tb::types::ConferenceMode getConferenceMode() override { return {}; }
  int32_t getPresentersStackHead(uintptr_t*) override { return {}; }
  std::vector<uint32_t> getPresenters(int32_t, int32_t) override { return {}; }
  bool isVideoCallActive() override { return {}; }
  bool isVideoEnabled() override { return {}; }
  void enableVideo() override {}
  void disableVideo(bool) override {}
  bool isVideoProposed() override { return {}; }
  void rejectVideo() override {}
  bool isVideoPresenter() override { return {}; }
  tb::types::SessionId videoPresenter(uint32_t) override { return {}; }
  int32_t getVideoSource(uint32_t) override { return {}; }
  void rescanVideoDevices() override {}
  std::vector<gn::ViE::Device> getVideoDevices() override { return {}; }
  gn::ViE::Device getCaptureDevice() override { return {}; }
  void startVideoCapturing(const gn::ViE::Device&, uint32_t, uint32_t, bool) override {}
  void startVideoCapturing(const gn::ViE::Device&, const gn::ViE::DevCapability&, bool) override {}
  void stopVideoCapturing(bool) override {}
  bool isVideoCapturingRequested() override { return {}; }
  gn::ViE::DevCapability getCaptureCapability() override { return {}; }
  std::vector<gn::ViE::DevCapability> getDeviceCapabilities(const gn::ViE::Device&) override { return {}; }
  void stopVideoRenderer(uint32_t) override {}
  gn::ViE::Statistics getVideoStatistics() override { return {}; }
  void forceCaptureOveruse(bool) override {}
  void enableRenderOveruse(bool) override {}
  tb::ScreenSharingStats getScreenSharingStats() override { return {}; }
  void lockVideoPresenter(uint32_t) override {}
  void unlockVideoPresenter(uint32_t) override {}
  void enableSelfView(bool) override {}
  void enableSelfMirroring(bool) override {}
  void selectSourceQuality(const std::map<uint32_t, int32_t>&) override {}
  void selectSourceQuality(uint32_t, int32_t) override {}
  void resetSourcesQuality() override {}
  void enableExternalCapture(bool) override {}
  void setExternalDevCapability(const gn::ViE::DevCapability&) override {}
  gn::ViE::DevCapability externalDevCapability() override { return {}; }
  void setRenderFormat(int32_t) override {}
  bool onExternalCaptureFrame(const uint8_t*, uint32_t, int32_t, int32_t, int32_t) override { return {}; }
  void promoteVideoGroup(int32_t, bool) override {}
  void enableBlackFrames(bool) override {}
  bool isVideoAvailable() override { return {}; }
  bool isVideoEngineRunning() override { return {}; }
  void suspendFeed(bool) override {}
  void setCaptureHandler(tb::CaptureHandlerProvider*) override {}
  void configureVideoDump(const tb::VideoDumpConfig&) override {}
  void setVideoDumpLocation(const std::string&) override {}
  void setVideoDumpMetadata(const std::string&) override {}
  void startVideoDump() override {}
  void stopVideoDump() override {}

  // The overrides append to these records under lock_, but a direct read takes no lock, so read
  // them when no other thread is calling in.
  std::vector<tb::types::ConferenceMode> modes;
  std::vector<int32_t> flagCalls;
  std::vector<std::pair<TileSize, TileSize>> formats;
  std::vector<int32_t> rewinds;
  std::vector<std::pair<uint32_t, uint32_t>> selections;
  std::vector<std::shared_ptr<tb::VideoRenderer>> renderers;
  int added = 0;
  int removed = 0;
  // Back at zero once each frame acquired has been released.
  std::atomic<int> lent{0};

 private:
  std::mutex lock_;
  tb::meeting::MeetingSession session_;
  // The last frame delivered per stream index. It is kept until the next delivery replaces it, and
  // a borrower's shared pointer keeps the old one alive beyond that.
  std::map<uint32_t, std::shared_ptr<gn::ViE::Frame>> current_;
};

// An I420 frame whose every pixel has the one colour (Y, U, V).
inline std::shared_ptr<gn::ViE::Frame> solidI420(int32_t width, int32_t height, uint8_t y, uint8_t u, uint8_t v) {
  auto frame = std::make_shared<gn::ViE::Frame>();
  // Chroma sizes round up so that odd sizes keep their last column and row. For 5 x 3, cw is 3 and
  // ch is 2, so the size is 15 + 2 * 6 = 27 bytes, with U at offset 15 and V at 21.
  const int32_t cw = (width + 1) / 2;
  const int32_t ch = (height + 1) / 2;
  const uint32_t size = static_cast<uint32_t>(width * height + 2 * cw * ch);
  // The frame owns the bytes through `storage`; the plane pointers set below only point into it.
  frame->storage = std::shared_ptr<uint8_t[]>(new uint8_t[size]);
  uint8_t* p = frame->storage.get();
  std::fill(p, p + width * height, y);
  std::fill(p + width * height, p + width * height + cw * ch, u);
  std::fill(p + width * height + cw * ch, p + size, v);
  frame->size = size;
  frame->pixelFormat = gn::ViE::PixelFormat::I420;
  frame->width = width;
  frame->height = height;
  frame->planes[0] = p;
  frame->planes[1] = p + width * height;
  frame->planes[2] = p + width * height + cw * ch;
  frame->strides[0] = width;
  frame->strides[1] = cw;
  frame->strides[2] = cw;
  return frame;
}

}  // namespace qrv_test
