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
#include <memory>
#include <utility>
#include <vector>

#include "voip/vie/ViEEngine.h"

namespace tb {

class MeetingClient;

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

  std::vector<gn::ViE::Device> getCaptureDevices();                                         // D
  gn::ViE::Device getCaptureDevice();                                                       // W
  void startVideoCapturing(const gn::ViE::Device& device, uint32_t width, uint32_t height);  // Q
  void startVideoCapturing(const gn::ViE::Device& device, const gn::ViE::VideoFormat& format);  // Q
  void stopVideoCapturing();                                                                // Q
  bool isCaptureFlagSet() { return false; }
  gn::ViE::VideoFormat getCaptureCapability();                                              // W
  std::vector<gn::ViE::VideoFormat> getDeviceCapabilities(const gn::ViE::Device& device);   // D
  void enableSelfView(bool on);                                                             // Q
  void enableSelfMirroring(bool on);                                                        // Q
  void setRenderFormat(int32_t format);                                                     // Q
  void applyVideoSettings();                                                                // Q

 private:
  void onStartVideoCapturing(const gn::ViE::Device& device, uint32_t width, uint32_t height);
  template <class Body>
  void queue(Body body);

  const std::shared_ptr<MeetingClient> client;
};

}  // namespace tb
