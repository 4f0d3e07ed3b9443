#include "bgsep/ipcc/Client.h"

#include <cstring>
#include <thread>

#include "bgsep/common/Segment.h"
#include "common/Logger.h"
#include "video_dump/DumpWriter.h"

namespace ipc {

std::string versionText(const Utils::Version& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

bool versionsCompatible(uint32_t helper, const Utils::Version& client) {
  Utils::Version v(helper);
  return v.major == client.major && v.minor == client.minor;
}

namespace {

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Copies rows of `width` bytes between a strided plane and a packed one.
void packPlane(uint8_t* dst, const uint8_t* src, size_t stride, size_t width, size_t rows) {
  for (size_t r = 0; r < rows; ++r) std::memcpy(dst + r * width, src + r * stride, width);
}

}  // namespace

template <class Frame>
AClient<Frame>::AClient(std::string channel, ExchangeTiming timing)
    : channel_(std::move(channel)), timing_(timing), now_(steadyNs) {
  worker_.start();
  worker_.waitStarted();
}

template <class Frame>
AClient<Frame>::~AClient() {
  disconnect();
  worker_.stop(true);
}

template <class Frame>
void AClient<Frame>::touch() {
  lastActivityNs_ = now_();
}

template <class Frame>
bool AClient<Frame>::connect() {
  std::lock_guard<std::mutex> guard(lock_);
  connected_ = connectLocked();
  return connected_;
}

template <class Frame>
bool AClient<Frame>::connectLocked() {
  touch();
  try {
    auto info = SharedSegment::open(infoSegmentName(channel_), false);
    auto* record = info->find<IPCInformation>(kVersionObject);
    if (!record) {
      state_ = ObjectMissing;
      return false;
    }
    Utils::Version helper(record->version);
    if (!versionsCompatible(record->version, version_)) {
      LOG_FLT("[ipc][client] IPC Versions does not match: client=%s, server=%s", versionText(version_).c_str(),
              versionText(helper).c_str());
      state_ = VersionMismatch;
      return false;
    }
    LOG_EVT("[ipc][client] IPC version %s", versionText(version_).c_str());
    auto segment = SharedSegment::open(exchangeSegmentName(channel_), true);
    LOG_EVT("[ipc][client] opened shm segment size=%d", static_cast<int>(segment->size()));
    auto* exchange = segment->find<ExchangeBuffer>(kExchangeObject);
    if (!exchange) {
      LOG_FLT("[ipc][client] shm object %s not found", kExchangeObject);
      state_ = ObjectMissing;
      return false;
    }
    segment_ = std::move(segment);
    exchange_ = exchange;
    unanswered_ = false;
    dumpLayout();
    LOG_EVT("[ipc][client] initialised successfully");
    state_ = Connected;
    return true;
  } catch (const SegmentError& e) {
    LOG_FLT("[ipc][client] init error: %s", e.what());
    state_ = OpenFailed;
    return false;
  }
}

template <class Frame>
void AClient<Frame>::disconnect() {
  std::unique_lock<std::mutex> guard(lock_);
  idle_.wait(guard, [this] { return !busy_; });
  exchange_ = nullptr;
  segment_.reset();
  connected_ = false;
  state_ = Connected;
}

template <class Frame>
bool AClient<Frame>::sendFrame(const Frame& frame, int64_t timestamp) {
  std::lock_guard<std::mutex> guard(lock_);
  return sendLocked(frame, timestamp);
}

template <class Frame>
bool AClient<Frame>::sendLocked(const Frame& frame, int64_t timestamp) {
  if (!connected_) return false;
  size_t w = frame.width, h = frame.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  if (i420Size(w, h) > FrameArea::kSize) {
    if (!oversizeLogged_) {
      LOG_WRN("[ipc][client] frame %zux%zu does not fit the exchange, passed through unprocessed", w, h);
      oversizeLogged_ = true;
    }
    return false;
  }
  if (unanswered_) {
    // The helper answers in the frame area itself: while it works on a frame
    // it was late with, a frame written there would be mixed into that
    // work, and its late answer would pass for this frame's. This frame goes
    // through unprocessed until the late answer has come (and is dropped) or
    // the unanswered frame is seen still untaken (and is taken back).
    if (loadFlag(exchange_->result_filled) == 0 && loadFlag(exchange_->frame_filled) == 0) return false;
    storeFlag(exchange_->frame_filled, 0);
    unanswered_ = false;
  }
  // A late answer to an earlier frame must not pass for this one's.
  storeFlag(exchange_->result_filled, 0);
  exchange_->original_width = static_cast<int32_t>(w);
  exchange_->original_height = static_cast<int32_t>(h);
  exchange_->timestamp = timestamp;
  uint8_t* area = exchange_->frame.data;
  packPlane(area, frame.y, frame.yStride, w, h);
  packPlane(area + w * h, frame.u, frame.uStride, cw, ch);
  packPlane(area + w * h + cw * ch, frame.v, frame.vStride, cw, ch);
  storeFlag(exchange_->frame_filled, 1);
  return true;
}

template <class Frame>
bool AClient<Frame>::receiveResult(const Reader& reader) {
  std::lock_guard<std::mutex> guard(lock_);
  return receiveLocked(reader);
}

template <class Frame>
bool AClient<Frame>::receiveLocked(const Reader& reader) {
  if (!connected_) return false;
  std::this_thread::sleep_for(timing_.firstWait);
  for (int i = 0; i < timing_.tries; ++i) {
    if (loadFlag(exchange_->result_filled) != 0) {
      storeFlag(exchange_->result_filled, 0);
      if (reader(exchange_->frame.data, FrameArea::kSize)) return true;
    }
    std::this_thread::sleep_for(timing_.step);
  }
  LOG_WRN("[ipc][client] didn't receive the result, skipping the frame");
  unanswered_ = true;
  return false;
}

template <class Frame>
bool AClient<Frame>::exchange(const Frame& frame, int64_t timestamp, const Reader& reader) {
  std::lock_guard<std::mutex> guard(lock_);
  busy_ = true;
  bool ok = sendLocked(frame, timestamp) && receiveLocked(reader);
  busy_ = false;
  touch();
  idle_.notify_all();
  return ok;
}

template <class Frame>
bool AClient<Frame>::setEffect(int effect, uint8_t option, const char* url) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!connected_) return false;
  lastEffect_ = effect;
  exchange_->effect = effect;
  std::memset(exchange_->bg_url, 0, sizeof(exchange_->bg_url));
  if (!url) {
    LOG_FLT("[ipc][client] invalid background url");
  } else if (std::strlen(url) >= sizeof(exchange_->bg_url)) {
    LOG_FLT("[ipc][client] url length exceeds 255 symbol constraint");
  } else {
    std::memcpy(exchange_->bg_url, url, std::strlen(url) + 1);
    LOG_DBG("[ipc][client] set bg_url %s", url);
  }
  exchange_->effect_option = option;
  storeFlag(exchange_->effect_changed, 1);
  return true;
}

template <class Frame>
bool AClient<Frame>::isConnected() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connected_;
}

template <class Frame>
int AClient<Frame>::state() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}

template <class Frame>
bool AClient<Frame>::secondsSinceActivity(uint64_t seconds) const {
  std::lock_guard<std::mutex> guard(lock_);
  int64_t elapsed = now_() - lastActivityNs_;
  return elapsed >= 0 && static_cast<uint64_t>(elapsed) / 1000000000ull >= seconds;
}

template <class Frame>
void AClient<Frame>::dumpLayout() const {
  LOG_DBG("shm buffer size = %zu", sizeof(ExchangeBuffer));
  for (const FieldLayout& f : kExchangeLayout)
    LOG_DBG("%s offset = %d, size = %d", f.name, static_cast<int>(f.offset), static_cast<int>(f.size));
}

template class AClient<tb::VideoProcessing::I420FrameBuffer>;

}  // namespace ipc
