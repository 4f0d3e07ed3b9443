// The local picture of one video channel: the camera's capture module, the
// capture thread between the camera and the encoder, and the media engine's
// send stream with its simulcast layers. Every picture passed on is also
// shown in the self view (the render-stream base, type 256). Packets of the
// media engine go to the channel's media transport when their SSRC belongs
// to the stream.
//
// Threads: the capture thread calls OnFrame and onCapturedFrameSizes; the
// media engine's threads SendRtp, SendRtcp and the sink entries; the channel
// the rest, on the call's thread; reconfigure is posted to that thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "api/call/transport.h"
#include "api/scoped_refptr.h"
#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "api/video/video_source_interface.h"
#include "voip/vie/Capturer.h"
#include "voip/vie/Device.h"
#include "voip/vie/Frame.h"
#include "voip/vie/RateMeter.h"
#include "voip/vie/RenderStream.h"
#include "voip/vie/Statistics.h"
#include "voip/vie/StreamConfig.h"
#include "voip/voe/WebRtcGuard.h"

namespace webrtc {
class Call;
class VideoCaptureModule;
class VideoSendStream;
}  // namespace webrtc

namespace gn {
namespace MTE {
class SendTransport;
}

namespace ViE {

class ExternalCaptureModule;

// The last picture the application pushed instead of a camera's; the pixels
// are the application's (or shared storage). Empty when it has no pixels.
struct ExternalPicture {
  bool empty() const { return buffer.pixels() == nullptr || buffer.size == 0; }
  bool operator==(const ExternalPicture& other) const {
    return buffer.pixels() == other.buffer.pixels() && buffer.size == other.buffer.size &&
           buffer.pixelFormat == other.buffer.pixelFormat && buffer.width == other.buffer.width &&
           buffer.height == other.buffer.height && captureTimeMs == other.captureTimeMs;
  }

  FrameBuffer buffer;
  int64_t captureTimeMs = 0;
};

class SendStream : public RenderStream,
                   public webrtc::Transport,
                   public Capturer::Owner,
                   public rtc::VideoSourceInterface<webrtc::VideoFrame>,
                   public std::enable_shared_from_this<SendStream> {
 public:
  struct Settings {
    bool operator==(const Settings&) const = default;

    Device device;
    DevCapability captureFormat;  // wanted size, rate, pixel format, rotation
    uint32_t ssrcBase = 0;        // 28 bits; layer SSRC = (source type << 28) | base
    webrtc::Call* call = nullptr;
    MTE::SendTransport* transport = nullptr;
    DevCapability externalFormat;     // of the pictures the application pushes
    ExternalPicture externalPicture;  // the last one, pushed again while nothing new comes
    bool external = false;            // the pictures come from the application, not a camera
    uint32_t viewLayout = 0;          // the channel's view layout; kept and compared only
    CaptureCallback* captureCallback = nullptr;
    float captureScale = 1.0f;
    bool selfViewStream = true;  // the channel's self-view switch; kept and compared only
    bool peerToPeer = false;
  };
  // Runs a job on the call's thread later; without one the jobs go to the
  // video engine's worker.
  using Poster = std::function<void(std::function<void()>)>;
  // The channel's side: the quality sent (-1 none, 0 720p, 1 360p, 2 less)
  // and a camera that could not be started.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void setSendQuality(int32_t quality) = 0;
    virtual void onCaptureFailed(const Device& device, const DevCapability& format, bool failed) = 0;
  };

  // How the stream waits for a camera to stop (the thread sleeps by
  // default).
  using StopWait = std::function<void(std::chrono::milliseconds)>;

  SendStream(Channel* channel, Poster post, Listener* listener = nullptr, StopWait stopWait = {});
  // Stops capturing when the owner did not shut the stream down (without
  // the capture-stopped event or a word to the listener); the sending stays
  // the owner's to stop on the call's thread.
  ~SendStream() override;

  // Applies new settings; on an error shuts down and rethrows.
  void updateSettings(const Settings& settings);
  // Stops sending and capturing and forgets the settings.
  void shutdown();
  // Bit 1: the 720p layer, 2: 360p, 4: 180p.
  void setFlowsMask(uint32_t mask);
  void setEncoderPaused(bool paused);
  Settings settings();
  void getStats(SendLayerStats layers[3], CaptureStats& capture);
  void reconfigure(int32_t width, int32_t height, int32_t rotation);
  // The no-picture watchdog; the channel calls it once a second. The fifth
  // tick after a start without a captured frame tries another capability,
  // then another capture engine, then tells the listener.
  void checkPicture();
  // A picture of the application for the external capture module; false
  // without one or when the picture cannot be converted.
  bool pushExternalPicture(const ExternalPicture& picture);
  EncoderFormat encoderFormat();
  int32_t sendQuality();

  // Capturer::Owner
  void OnFrame(const webrtc::VideoFrame& frame) override;
  void onCapturedFrameSizes(std::pair<int32_t, int32_t> source, std::pair<int32_t, int32_t> scaled) override;

  // webrtc::Transport
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) override;
  bool SendRtcp(const uint8_t* packet, size_t length) override;

  // rtc::VideoSourceInterface
  void AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink, const rtc::VideoSinkWants& wants) override;
  void RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) override;

 private:
  using Size = std::pair<int32_t, int32_t>;

  uint32_t channelIdForLog() const;
  EncoderFormat computeEncoderFormat(const DevCapability& format, bool useFrameSize) const;
  void startCapture();
  void startExternalCapture();
  // The external format when external, otherwise the capture format.
  static const DevCapability& activeFormat(const Settings& settings);
  // With a size named by ZV_P2P_CODEC: the camera's capability of exactly
  // that size, else its largest one of a smaller area, sets the size of
  // `format` (kept when the camera has nothing smaller).
  static void pickPeerToPeerSize(const Device& device, DevCapability& format);
  void stopCapture(bool notify);
  void startSending();
  void stopSending();
  void deliverToEncoder(rtc::VideoSinkInterface<webrtc::VideoFrame>& sink, const webrtc::VideoFrame& frame,
                        float factor, Size capturerScaled);
  void updateSendQuality(int32_t width, int32_t height, int32_t fps);
  void resetCounters();
  void failback();
  void captureFailed();

  Poster m_post;
  Listener* m_listener;
  StopWait m_stopWait;
  Settings m_settings;
  Capturer m_capturer;
  webrtc::VideoSendStream* m_sendStream = nullptr;
  rtc::scoped_refptr<webrtc::VideoCaptureModule> m_captureModule;
  // The same module when it is the external one.
  rtc::scoped_refptr<ExternalCaptureModule> m_externalCapture;
  std::mutex m_externalMutex;  // guards m_externalCapture against pushes
  // The encoder input; its own lock, since the media engine may set it
  // while the send stream is built under m_configMutex.
  std::mutex m_sinkMutex;
  rtc::VideoSinkInterface<webrtc::VideoFrame>* m_encoderSink = nullptr;
  bool m_wantsRotationApplied = false;
  EncoderFormat m_encoderFormat;
  DevCapability m_captureFormat;
  std::mutex m_configMutex;
  std::mutex m_transportMutex;
  std::mutex m_statsMutex;
  std::mutex m_callbackMutex;
  uint32_t m_flowsMask = 0;
  bool m_firstFrameSeen = false;
  uint32_t m_capturedFrames = 0;
  uint32_t m_skippedFrames = 0;
  uint32_t m_watchdogTicks = 0;
  bool m_engineFailback = false;
  bool m_capabilityFailback = false;
  int32_t m_savedEngineId = -1;
  Size m_sourceSize{0, 0};
  Size m_capturerScaledSize{0, 0};
  Size m_encoderScaledSize{0, 0};
  RateMeter m_sourceRate{10};
  RateMeter m_preEncodingRate{10};
  int32_t m_sendQuality = -1;
  bool m_reconfigurePending = false;
  bool m_encoderPaused = false;
  bool m_shuttingDown = false;
};

}  // namespace ViE
}  // namespace gn
