// The capture thread between a camera's delivery thread and the send path.
// Frames from the camera are scaled (when the overuse observer asks for it)
// and queued; a thread of our own hands them to the owner. At most two frames
// wait: when the send path falls behind the oldest waiting frame goes.
//
// Threads: OnFrame on the camera's thread, the owner's entries on the
// capture thread (frame) and on the camera's thread (sizes). start and stop
// on the send stream's thread, never from the capture thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <optional>

#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

class Capturer : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  // What the send stream takes from the capturer.
  class Owner {
   public:
    virtual ~Owner() = default;
    // A queued frame, on the capture thread.
    virtual void OnFrame(const webrtc::VideoFrame& frame) = 0;
    // The size a queued frame came with and the size it was scaled to ((0,0)
    // when not scaled), on the camera's thread, before the frame can reach
    // OnFrame; the capturer's queue lock is held, so it must not call the
    // capturer.
    virtual void onCapturedFrameSizes(std::pair<int32_t, int32_t> source, std::pair<int32_t, int32_t> scaled) = 0;
  };

  explicit Capturer(Owner* owner);
  // Stops a running thread (the owner normally has).
  ~Capturer() override;

  // Throws VoIPException "Capturer is already started" while a thread exists.
  void start();
  // Ends the thread and waits for it. Queued frames stay for the next start.
  void stop();
  void setScale(float scale);
  // Whether frames are taken now (between start and stop).
  bool isRunning();

  void OnFrame(const webrtc::VideoFrame& frame) override;
  void OnDiscardedFrame() override {}

 private:
  void run();

  std::shared_ptr<std::thread> m_thread;
  std::mutex m_queueMutex;
  std::mutex m_scaleMutex;
  std::condition_variable m_queueReady;
  Owner* m_owner;
  int64_t m_lastTimestamp = 0;
  std::deque<webrtc::VideoFrame> m_queue;
  float m_scale = 1.0f;
  bool m_running = false;
};

}  // namespace ViE
}  // namespace gn
