#include "bgsep/processor/VideoProcessor.h"

#include <cstring>

#include "common/Logger.h"
#include "video_dump/DumpWriter.h"

namespace tb::VideoProcessing {

template <class Frame>
VideoProcessor<Frame>::VideoProcessor() : impl_(std::make_shared<Impl>()) {}

template <class Frame>
bool VideoProcessor<Frame>::configure(const ProcessorConfig& config) {
  external_ = config.external;
  if (!client_) client_ = std::make_shared<Client>(config.channel, config.timing);
  return true;
}

template <class Frame>
bool VideoProcessor<Frame>::start() {
  LOG_DBG("[processing] start");
  if (client_ && !client_->isConnected()) return client_->connect();
  return false;
}

template <class Frame>
bool VideoProcessor<Frame>::stop() {
  LOG_DBG("[processing] stop");
  if (client_ && client_->isConnected()) client_->disconnect();
  printStats();
  return true;
}

template <class Frame>
bool VideoProcessor<Frame>::isConnected() const {
  return client_ && client_->isConnected();
}

template <class Frame>
int VideoProcessor<Frame>::state() const {
  return client_ ? client_->state() : 0;
}

template <class Frame>
bool VideoProcessor<Frame>::secondsSinceActivity(uint64_t seconds) const {
  return client_ && client_->secondsSinceActivity(seconds);
}

template <class Frame>
bool VideoProcessor<Frame>::setEffect(const EffectParameters& state) {
  if (!client_ || !client_->isConnected()) return false;
  return client_->setEffect(state.effect, static_cast<uint8_t>(state.option & 0xFF), state.background.c_str());
}

template <class Frame>
bool VideoProcessor<Frame>::processFrame(Frame& frame, int64_t timestamp) {
  if (!client_) return false;
  size_t w = frame.width, h = frame.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  auto reader = [&](const uint8_t* area, size_t size) {
    if (ipc::i420Size(w, h) > size) return false;
    const uint8_t* planes[3] = {area, area + w * h, area + w * h + cw * ch};
    uint8_t* dst[3] = {frame.y, frame.u, frame.v};
    size_t strides[3] = {frame.yStride, frame.uStride, frame.vStride};
    size_t widths[3] = {w, cw, cw}, rows[3] = {h, ch, ch};
    for (int p = 0; p < 3; ++p)
      for (size_t r = 0; r < rows[p]; ++r) std::memcpy(dst[p] + r * strides[p], planes[p] + r * widths[p], widths[p]);
    impl_->frames.fetch_add(1);
    return true;
  };
  return client_->exchange(frame, timestamp, reader);
}

template <class Frame>
void VideoProcessor<Frame>::printStats() const {
  auto since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  };
  double framesTime = since(impl_->framesTimer), masksTime = since(impl_->masksTimer);
  double all = framesTime + masksTime;
  uint64_t frames = impl_->frames.load(), masks = impl_->masks.load();
  LOG_INF("[stats] Frames = %d, masks = %d", static_cast<int>(frames), static_cast<int>(masks));
  LOG_INF("[stats] All processing - %f sec", all);
  LOG_INF("[stats] Frames:");
  LOG_INF("[stats] \tall - %f sec", framesTime);
  LOG_INF("[stats] \tavg - %f sec", framesTime / static_cast<double>(frames));
  LOG_INF("[stats] \tuse - %f%%", framesTime / all * 100);
  LOG_INF("[stats] Masks:");
  LOG_INF("[stats] \tall - %f sec", masksTime);
  LOG_INF("[stats] \tavg - %f sec", masksTime / static_cast<double>(masks));
  LOG_INF("[stats] \tuse - %f%%", masksTime / all * 100);
}

template class VideoProcessor<I420FrameBuffer>;

}  // namespace tb::VideoProcessing
