#include "voip/vie/Capturer.h"

#include "api/video/i420_buffer.h"
#include "third_party/libyuv/include/libyuv/scale.h"
#include "voip/vie/VoIPException.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

Capturer::Capturer(Owner* owner) : m_owner(owner) {}

Capturer::~Capturer() { stop(); }

void Capturer::start() {
  if (m_thread) throw VoIPException("Capturer is already started");
  {
    // Set here rather than by the thread: a stop right after this start must
    // find it set, or the thread would wait for a frame forever.
    std::lock_guard<std::mutex> guard(m_queueMutex);
    m_running = true;
  }
  m_thread = std::make_shared<std::thread>([this] { run(); });
}

void Capturer::stop() {
  if (!m_thread) return;
  {
    std::lock_guard<std::mutex> guard(m_queueMutex);
    m_running = false;
    m_queueReady.notify_all();
  }
  m_thread->join();
  m_thread.reset();
}

void Capturer::setScale(float scale) {
  std::lock_guard<std::mutex> guard(m_scaleMutex);
  m_scale = scale;
}

bool Capturer::isRunning() {
  std::lock_guard<std::mutex> guard(m_queueMutex);
  return m_running;
}

void Capturer::OnFrame(const webrtc::VideoFrame& input) {
  const std::pair<int32_t, int32_t> sourceSize{input.width(), input.height()};
  std::pair<int32_t, int32_t> scaledSize{0, 0};
  float scale;
  {
    std::lock_guard<std::mutex> guard(m_scaleMutex);
    scale = m_scale;
  }
  webrtc::VideoFrame frame = input;
  if (scale != 1.0f) {
    const int width = static_cast<int>(scale * static_cast<float>(input.width()));
    const int height = static_cast<int>(scale * static_cast<float>(input.height()));
    if (width > 0 && height > 0) {
      rtc::scoped_refptr<webrtc::I420BufferInterface> source = input.video_frame_buffer()->ToI420();
      rtc::scoped_refptr<webrtc::I420Buffer> scaled = webrtc::I420Buffer::Create(width, height);
      libyuv::I420Scale(source->DataY(), source->StrideY(), source->DataU(), source->StrideU(), source->DataV(),
                        source->StrideV(), source->width(), source->height(), scaled->MutableDataY(),
                        scaled->StrideY(), scaled->MutableDataU(), scaled->StrideU(), scaled->MutableDataV(),
                        scaled->StrideV(), width, height, libyuv::kFilterBilinear);
      frame = webrtc::VideoFrame::Builder()
                  .set_video_frame_buffer(scaled)
                  .set_timestamp_us(input.timestamp_us())
                  .set_timestamp_rtp(input.timestamp())
                  .set_ntp_time_ms(input.ntp_time_ms())
                  .set_rotation(input.rotation())
                  .build();
      scaledSize = {width, height};
    }
  }
  std::lock_guard<std::mutex> guard(m_queueMutex);
  if (!m_running || frame.timestamp_us() <= m_lastTimestamp) return;
  // The sizes are the owner's before the capture thread can take the frame:
  // the send path tells a picture the capturer scaled by them. (The owner
  // only takes its statistics lock here and never calls the capturer with
  // it held.)
  m_owner->onCapturedFrameSizes(sourceSize, scaledSize);
  const size_t waiting = m_queue.size();
  if (waiting >= 2) m_queue.pop_front();
  m_queue.push_back(frame);
  m_lastTimestamp = frame.timestamp_us();
  if (waiting == 0) m_queueReady.notify_one();
}

void Capturer::run() {
  for (;;) {
    std::optional<webrtc::VideoFrame> frame;
    {
      std::unique_lock<std::mutex> guard(m_queueMutex);
      if (!m_running) return;
      if (m_queue.empty()) m_queueReady.wait(guard);
      if (!m_running) return;
      if (!m_queue.empty()) {
        frame.emplace(std::move(m_queue.front()));
        m_queue.pop_front();
      }
    }
    if (frame) m_owner->OnFrame(*frame);
  }
}

}  // namespace ViE
}  // namespace gn
