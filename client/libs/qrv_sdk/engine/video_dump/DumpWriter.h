// The writer of captured camera frames into dump files for diagnosis. A dump
// file is a 140-byte header (magic 0xCC0F, 16-bit width and height, format 2,
// three reserved bytes, a 128-byte description) followed by the raw I420
// planes of every frame, Y then U then V, with no separator; all numbers are
// little-endian. A file holds frames of one size: a size change continues the
// recording in the next file, "<name>_1.vdump", "<name>_2.vdump", ...
//
// Files are created owner-only and never overwrite one that exists: a name
// taken already (a recording of the same second) gets "-2", "-3", ...
//
// Threads: no lock of its own; the capture handler serialises every call under
// its mutex. Its operations are virtual so that a stand-in can take its place.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace tb::VideoProcessing {

// One captured I420 frame as planes into the capture's buffer; owns nothing.
// A stride of 0 means rows follow each other without padding.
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
  static constexpr size_t kMaxMetadata = 128;  // the description field
  static constexpr size_t kHeaderSize = 140;
  static constexpr uint32_t kMagic = 0xCC0F;

  DumpWriter();
  virtual ~DumpWriter();
  DumpWriter(const DumpWriter&) = delete;
  DumpWriter& operator=(const DumpWriter&) = delete;

  // The process-wide writer, made on first use.
  static DumpWriter& instance();

  // Where the next recording goes; an empty prefix names files "bg_...".
  virtual void setSettings(const std::string& folder, const std::string& prefix);
  // Copies a text of at most 128 characters over the start of the header's
  // description (no terminating zero: later bytes keep what they held); a
  // longer text is ignored.
  virtual void setDescription(const std::string& text);
  // Starts a new recording (closing one that is open); false when its file
  // cannot be created.
  virtual bool open();
  // Appends one frame; false when no file is open or a write failed. A frame
  // or header not written whole is cut off again, so later frames stay
  // aligned.
  virtual bool writeFrame(const VideoProcessing::I420FrameBuffer& frame);
  virtual void close();

  // The names the capture handler uses.
  void configure(const std::string& folder, const std::string& prefix) { setSettings(folder, prefix); }
  void setMetadata(const std::string& metadata) { setDescription(metadata); }

  const std::string& folder() const { return m_folder; }
  const std::string& prefix() const { return m_prefix; }
  // The description up to its first zero.
  std::string metadata() const;
  // The file being written; empty when none is open.
  const std::string& path() const { return m_path; }

  // Tests fix the time that names the files.
  void setClock(std::function<std::time_t()> now) { m_now = std::move(now); }

 private:
  // Creates `name` + ".vdump" in the folder, owner-only, failing when it exists.
  bool create(const std::string& name);
  bool writeHeader(uint16_t width, uint16_t height);
  // Writes `size` bytes at the end of the file; on a failure the file is cut
  // back to `start`.
  bool append(const void* data, size_t size);
  bool writePlane(const uint8_t* plane, uint16_t stride, size_t rowBytes, size_t total, const char* name);
  void cutBack(int64_t start);

  bool m_headerWritten = false;
  int m_fileIndex = 1;
  std::string m_prefix;
  std::string m_folder;
  std::string m_baseName;
  uint16_t m_width = 0;
  uint16_t m_height = 0;
  std::array<char, kMaxMetadata> m_description{};
  int m_fd = -1;
  std::string m_path;
  int64_t m_size = 0;  // bytes in the open file
  uint32_t m_framesCounter = 0;
  std::function<std::time_t()> m_now;
};

}  // namespace tb
