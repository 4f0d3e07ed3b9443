// The SDK's hook on the camera frames the video engine captures, before they
// are encoded: while a dump runs each frame goes to the dump writer, and
// while processing is enabled each frame goes to the video-processing
// module's frame processor, which changes it in place. The dump sees the
// frame as captured, before the processor.
//
// One process-wide handler (instance); tests make their own over a
// stand-in writer.
//
// Threads: the frame callback runs on the engine's capture thread, the rest
// on the SDK's and the application's threads. One mutex serialises the dump
// operations and the frame callback (a dump is never stopped while a frame
// is written); the processor runs inside it. The processor and the
// processing switch are atomics: setProcessor and isProcessing take no lock,
// and the processor is set before processing is enabled.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "video_dump/DumpWriter.h"
#include "voip/vie/Frame.h"

namespace tb {

namespace VideoProcessing {
// The video-processing module's processor of captured frames.
class FrameProcessor {
 public:
  virtual ~FrameProcessor() = default;
  // Processes `in` into `out` (the same view when in place); false drops the
  // frame.
  virtual bool process(const I420FrameBuffer& in, I420FrameBuffer& out, int64_t timestampUs) = 0;
  virtual bool isActive() const = 0;
};
}  // namespace VideoProcessing

// Where dumps go: a folder and a file-name prefix.
struct VideoDumpConfig {
  std::string folder;
  std::string prefix;
};

template <class FrameBuffer>
class CaptureHandler : public gn::ViE::CaptureCallback {
 public:
  explicit CaptureHandler(DumpWriter& writer) : m_dumpWriter(&writer) {}

  // The process-wide handler over the process-wide writer.
  static CaptureHandler& instance() {
    static CaptureHandler handler(DumpWriter::instance());
    return handler;
  }

  bool onCapturedFrame(const gn::ViE::Frame& frame, int64_t timestampUs) override {
    // The processor works on the engine's own buffer in place.
    FrameBuffer view;
    view.y = const_cast<uint8_t*>(frame.plane(0));
    view.u = const_cast<uint8_t*>(frame.plane(1));
    view.v = const_cast<uint8_t*>(frame.plane(2));
    view.yStride = static_cast<uint16_t>(frame.stride(0));
    view.uStride = static_cast<uint16_t>(frame.stride(1));
    view.vStride = static_cast<uint16_t>(frame.stride(2));
    view.width = static_cast<uint16_t>(frame.width);
    view.height = static_cast<uint16_t>(frame.height);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_dumping && !m_dumpWriter->writeFrame(view)) {
      m_dumpWriter->close();
      m_dumping = false;
    }
    if (!m_processingEnabled.load()) return true;
    VideoProcessing::FrameProcessor* processor = m_processor.load();
    return processor ? processor->process(view, view, timestampUs) : true;
  }

  void setProcessor(VideoProcessing::FrameProcessor* processor) { m_processor.store(processor); }
  void setProcessingEnabled(bool enabled) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_processingEnabled.store(enabled);
  }
  bool isActive() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_dumping || m_processingEnabled.load();
  }
  bool isProcessing() const {
    VideoProcessing::FrameProcessor* processor = m_processor.load();
    return m_processingEnabled.load() && processor && processor->isActive();
  }
  void configureDump(const VideoDumpConfig& config) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_dumpWriter->configure(config.folder, config.prefix);
  }
  void setDumpMetadata(const std::string& metadata) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_dumpWriter->setMetadata(metadata);
  }
  bool startDump() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_dumping = m_dumpWriter->open();
    return m_dumping;
  }
  void stopDump() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_dumpWriter->close();
    m_dumping = false;
  }

 private:
  std::atomic<bool> m_processingEnabled{false};
  bool m_dumping = false;
  std::atomic<VideoProcessing::FrameProcessor*> m_processor{nullptr};
  DumpWriter* const m_dumpWriter;
  mutable std::mutex m_mutex;
};

using VideoCaptureHandler = CaptureHandler<VideoProcessing::I420FrameBuffer>;

// Hands out capture handlers by kind; kind 1 is the I420 handler.
class CaptureHandlerProvider {
 public:
  virtual ~CaptureHandlerProvider() = default;
  virtual VideoCaptureHandler* getCaptureHandler(int32_t kind) = 0;
};

}  // namespace tb
