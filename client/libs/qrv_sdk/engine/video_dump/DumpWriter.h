// The writer of captured camera frames into a dump file: a folder and a
// file-name prefix, a metadata text, open, one frame at a time, close.
//
// This writer cannot open a file yet: open logs why and answers false, so
// nothing is ever written. Its operations are virtual so that a stand-in can
// take its place.
//
// Threads: the capture handler serialises every call under its own mutex.
#pragma once

#include <cstdint>
#include <string>

namespace tb::VideoProcessing {

// One captured I420 frame as planes into the capture's buffer; owns nothing.
struct I420FrameBuffer {
  uint8_t* y = nullptr;
  uint16_t yStride = 0;
  uint8_t* u = nullptr;
  uint16_t uStride = 0;
  uint8_t* v = nullptr;
  uint16_t vStride = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

}  // namespace tb::VideoProcessing

namespace tb {

class DumpWriter {
 public:
  // Metadata longer than this is ignored.
  static constexpr size_t kMaxMetadata = 128;

  virtual ~DumpWriter() = default;
  // The process-wide writer, made on first use.
  static DumpWriter& instance();

  virtual void configure(const std::string& folder, const std::string& prefix);
  // A text over 128 bytes leaves the previous metadata.
  virtual void setMetadata(const std::string& metadata);
  // Whether a dump file is open for writing.
  virtual bool open();
  // False when closed or a plane could not be written.
  virtual bool writeFrame(const VideoProcessing::I420FrameBuffer& frame);
  virtual void close();

  const std::string& folder() const { return m_folder; }
  const std::string& prefix() const { return m_prefix; }
  const std::string& metadata() const { return m_metadata; }

 private:
  std::string m_folder;
  std::string m_prefix;
  std::string m_metadata;
};

}  // namespace tb
