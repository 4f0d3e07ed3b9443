// The road of the SDK's public video operations to the meeting client: each
// runs on the caller's thread (D), is queued to the client's event loop (Q)
// or runs there while the caller waits (W, through tb::postAndWait; the
// result type's default when no answer came).
//
// Starting capture with a wanted size chooses the device's format nearest
// to that size at 30 frames per second.
//
// Ownership: held by the session in a shared pointer; queued jobs hold it
// (and through it the client) until they have run.
//
// Threads: any caller; Q and W jobs on the client's event loop, in posting
// order, so a capture change queued before applyVideoSettings is applied.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "meetingclient/Types.h"
#include "meetingclient/VideoRenderer.h"
#include "meetingclient/src/CaptureHandler.h"
#include "voip/vie/Statistics.h"
#include "voip/vie/ViEEngine.h"

namespace tb {

class MeetingClient;
class VideoEngineSlot;

class VideoEngineProxy : public std::enable_shared_from_this<VideoEngineProxy> {
 public:
  static constexpr int64_t kWaitLimitSeconds = 3600;

  explicit VideoEngineProxy(std::shared_ptr<MeetingClient> client);
  virtual ~VideoEngineProxy();

  // The format to capture for a wanted width and height. Each format scores
  // 1000 × (|Δwidth| + |Δheight|) / (width + height), cut to a whole number,
  // plus 10 × |fps − 30| / 30; the lowest wins, the earlier on a tie (the
  // kept best is cut to a whole number, so a later 5.5 does not beat an
  // earlier 5.7), and a score of 0 ends the search. An empty list gives
  // the size alone (0 fps); a wanted 0 by 0 gives the first format.
  static gn::ViE::VideoFormat chooseCaptureFormat(const std::vector<gn::ViE::VideoFormat>& formats,
                                                  uint32_t width, uint32_t height);

  // Virtual so that the public video API can be tested over a stand-in.
  virtual std::vector<gn::ViE::Device> getCaptureDevices();                                 // D
  std::vector<gn::ViE::Device> getVideoDevices() { return getCaptureDevices(); }
  virtual gn::ViE::Device getCaptureDevice();                                               // W
  // Both set the capture-requested flag to whether the device is not the
  // empty device.
  virtual void startVideoCapturing(const gn::ViE::Device& device, uint32_t width, uint32_t height);   // Q
  virtual void startVideoCapturing(const gn::ViE::Device& device, const gn::ViE::VideoFormat& format);  // Q
  void startVideoCapturingWithCapability(const gn::ViE::Device& device, const gn::ViE::VideoFormat& format) {
    startVideoCapturing(device, format);
  }
  // Clears the capture-requested flag.
  virtual void stopVideoCapturing();                                                        // Q
  bool isCaptureFlagSet() { return false; }
  virtual bool isVideoCapturingRequested() { return m_captureRequested.load(); }
  virtual gn::ViE::VideoFormat getCaptureCapability();                                      // W
  virtual std::vector<gn::ViE::VideoFormat> getDeviceCapabilities(const gn::ViE::Device& device);  // D
  // The job holds the renderer until it has run.
  virtual void addVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer);            // Q
  virtual void stopVideoRenderer(uint32_t streamIndex);                                     // Q
  virtual void removeVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer);         // Q
  virtual gn::ViE::Statistics getVideoStatistics();                                         // W
  virtual void forceCaptureOveruse(bool on);                                                // Q
  virtual void enableRenderOveruse(bool on);                                                // Q
  virtual ScreenSharingStats getScreenSharingStats();                          // W
  virtual void selectVideoPresenter(uint32_t sourceType, types::SessionId presenter);       // Q
  // Locking pins the attendee the stream shows now, unlocking the empty id.
  virtual void lockVideoPresenter(uint32_t sourceType, bool lock);                          // Q
  virtual void enableSelfView(bool on);                                                     // Q
  virtual void enableSelfMirroring(bool on);                                                // Q
  // An empty table does nothing.
  virtual void selectSourceQualities(const std::map<uint32_t, int32_t>& qualities);         // Q
  virtual void selectSourceQuality(uint32_t source, int32_t quality);                       // Q
  virtual void resetSourcesQuality();                                                       // Q
  virtual void setRenderFormat(int32_t format);                                             // Q
  virtual bool isVideoEngineRunning();                                                      // D
  bool getVideoEngineFlag() { return isVideoEngineRunning(); }
  virtual std::shared_ptr<gn::ViE::Frame> lockRenderFrame(uint32_t sourceType);             // D
  std::shared_ptr<gn::ViE::Frame> acquireRenderFrame(uint32_t sourceType) { return lockRenderFrame(sourceType); }
  virtual void releaseRenderFrame(const std::shared_ptr<gn::ViE::Frame>& frame);            // D
  // The same two, called inside a visit of lender (the slot that holds this
  // proxy): when the client lends its frames through lender they skip the
  // client's shared lock, otherwise they are the two above.
  virtual std::shared_ptr<gn::ViE::Frame> lentRenderFrame(const VideoEngineSlot& lender,
                                                          uint32_t sourceType);           // D
  virtual void releaseLentRenderFrame(const VideoEngineSlot& lender,
                                      const std::shared_ptr<gn::ViE::Frame>& frame);       // D
  virtual void suspendFeed(bool on);                                                        // Q
  virtual void configureVideoDump(const VideoDumpConfig& config);                           // D
  virtual void setVideoDumpMetadata(const std::string& metadata);                           // D
  virtual void startVideoDump();                                                            // D
  virtual void stopVideoDump();                                                             // D
  virtual void applyVideoSettings();                                                        // Q
  virtual void rewindSecondaryStreams(bool forward, uint32_t steps);                        // Q
  // The presenters stack's head (0, the value untouched, without an answer)
  // and a slice of the stack.
  virtual int32_t getPresentersStackHead(uint32_t& presenter);                              // W
  virtual std::vector<uint32_t> getPresenters(int32_t first, int32_t count);                // W

 private:
  void onStartVideoCapturing(const gn::ViE::Device& device, uint32_t width, uint32_t height);
  template <class Body>
  void queue(Body body);

  const std::shared_ptr<MeetingClient> client;
  std::atomic<bool> m_captureRequested{false};
};

}  // namespace tb
