// An in-process stand-in of the video-effects helper for the client's
// tests: makes the two segments of a channel of its own and answers frames
// on a thread by inverting their luma, unless told to keep silent.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bgsep/common/ExchangeData.h"
#include "bgsep/common/Segment.h"
#include "video_dump/DumpWriter.h"

namespace bgsep_test {

inline std::string uniqueChannel() {
  static std::atomic<int> n{0};
  return "qrv_bgsep_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
}

struct HelperOptions {
  uint32_t version = ipc::packVersion(0, 6, 0);
  bool withVersion = true;
  bool withExchange = true;
  bool answer = true;
  std::chrono::milliseconds delay{0};
};

class HelperFake {
 public:
  using Options = HelperOptions;

  HelperFake() : HelperFake(Options{}) {}
  explicit HelperFake(Options options) : channel(uniqueChannel()), options_(options) {
    info = ipc::SharedSegment::create(ipc::infoSegmentName(channel),
                                      {{options.withVersion ? ipc::kVersionObject : "ipc.other", 4}});
    if (auto* v = info->find<ipc::IPCInformation>(ipc::kVersionObject)) v->version = options.version;
    segment = ipc::SharedSegment::create(ipc::exchangeSegmentName(channel),
                                         {{options.withExchange ? ipc::kExchangeObject : "ipc.other",
                                           sizeof(ipc::ExchangeBuffer)}});
    exchange = segment->find<ipc::ExchangeBuffer>(ipc::kExchangeObject);
    if (exchange) thread_ = std::thread([this] { run(); });
  }
  ~HelperFake() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ipc::SharedSegment::remove(ipc::infoSegmentName(channel));
    ipc::SharedSegment::remove(ipc::exchangeSegmentName(channel));
  }
  void setAnswering(bool on) { answering_ = on; }

  const std::string channel;
  std::shared_ptr<ipc::SharedSegment> info, segment;
  ipc::ExchangeBuffer* exchange = nullptr;
  std::atomic<int> framesSeen{0};

 private:
  void run() {
    while (!stop_) {
      if (!answering_ || ipc::loadFlag(exchange->frame_filled) == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      ipc::storeFlag(exchange->frame_filled, 0);
      ++framesSeen;
      std::this_thread::sleep_for(options_.delay);
      size_t luma = static_cast<size_t>(exchange->original_width) * exchange->original_height;
      for (size_t i = 0; i < luma; ++i) exchange->frame.data[i] = static_cast<uint8_t>(255 - exchange->frame.data[i]);
      ipc::storeFlag(exchange->result_filled, 1);
    }
  }

  Options options_;
  std::atomic<bool> answering_{options_.answer};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A camera frame in buffers of its own, rows padded beyond the width.
struct OwnedFrame {
  OwnedFrame(int w, int h, int pad = 0)
      : width(w), height(h), yStride(w + pad), cStride((w + 1) / 2 + pad),
        y(static_cast<size_t>(yStride) * h), u(static_cast<size_t>(cStride) * ((h + 1) / 2)), v(u.size()) {
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7 + 3);
    for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(i * 5 + 1), v[i] = static_cast<uint8_t>(i * 3 + 2);
  }
  tb::VideoProcessing::I420FrameBuffer view() {
    tb::VideoProcessing::I420FrameBuffer f;
    f.y = y.data(), f.u = u.data(), f.v = v.data();
    f.yStride = static_cast<uint16_t>(yStride), f.uStride = f.vStride = static_cast<uint16_t>(cStride);
    f.width = static_cast<uint16_t>(width), f.height = static_cast<uint16_t>(height);
    return f;
  }
  int width, height, yStride, cStride;
  std::vector<uint8_t> y, u, v;
};

}  // namespace bgsep_test
