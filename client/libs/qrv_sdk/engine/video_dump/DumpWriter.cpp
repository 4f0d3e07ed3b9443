/*
 * Writes captured I420 frames into dump files through a plain file descriptor. open() picks a free
 * name from the prefix and the local time, but the header waits for the first frame, which
 * supplies the picture size. writeFrame() then appends the three planes, first moving on to a
 * numbered file when the size has changed. m_size follows the end of the written data, so a write
 * that fails part of the way can be cut back to where it began.
 */
#include "video_dump/DumpWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/Logger.h"

namespace tb {

namespace {

void putLe(uint8_t* out, uint32_t value, int bytes) {
  // Shifting the value, rather than copying its memory, gives the same byte order on any host: 640
  // (0x0280) in 2 bytes becomes 80 02.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

DumpWriter::DumpWriter() : m_now([] { return std::time(nullptr); }) {}

DumpWriter::~DumpWriter() {
  if (m_fd >= 0) ::close(m_fd);
}

DumpWriter& DumpWriter::instance() {
  static DumpWriter writer;
  return writer;
}

void DumpWriter::setSettings(const std::string& folder, const std::string& prefix) {
  m_folder = folder;
  m_prefix = prefix;
}

void DumpWriter::setDescription(const std::string& text) {
  if (text.size() > kMaxMetadata) return;
  std::memcpy(m_description.data(), text.data(), text.size());
}

std::string DumpWriter::metadata() const {
  const char* begin = m_description.data();
  const void* zero = std::memchr(begin, 0, m_description.size());
  return std::string(begin, zero ? static_cast<const char*>(zero) : begin + m_description.size());
}

bool DumpWriter::create(const std::string& name) {
  const std::string path = m_folder + "/" + name + ".vdump";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  m_fd = fd;
  m_path = path;
  m_size = 0;
  return true;
}

bool DumpWriter::open() {
  if (m_fd >= 0) close();
  m_framesCounter = 0;
  m_fileIndex = 1;
  const std::time_t now = m_now();
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d%m%Y%H%M%S", &local);
  const std::string name = (m_prefix.empty() ? std::string("bg_") : m_prefix) + stamp;
  // A recording of the same second keeps its file: this one takes the next
  // free name.
  for (int n = 1; n < 1000; ++n) {
    m_baseName = n == 1 ? name : name + "-" + std::to_string(n);
    if (create(m_baseName)) {
      LOG_INF("[VideoDump] opened file %s for writing", m_path.c_str());
      return true;
    }
    // Another number helps only when the name is taken. Other errors, such as a missing folder,
    // would come back for each further name, so the loop stops and errno is kept for the log line.
    if (errno != EEXIST) break;
  }
  LOG_FLT("[VideoDump] Couldn't open file %s/%s.vdump: %s", m_folder.c_str(), name.c_str(), std::strerror(errno));
  return false;
}

void DumpWriter::cutBack(int64_t start) {
  // ftruncate() leaves the file offset where it was. Without the seek the next write would start
  // past the new end and leave a gap of zeros, shifting the later frames.
  if (::ftruncate(m_fd, start) == 0 && ::lseek(m_fd, start, SEEK_SET) == start) m_size = start;
}

bool DumpWriter::append(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t left = size;
  while (left > 0) {
    ssize_t n = ::write(m_fd, p, left);
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped. m_size
    // counts partial writes too, which is why callers note their start beforehand.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
    m_size += n;
  }
  return true;
}

bool DumpWriter::writeHeader(uint16_t width, uint16_t height) {
  uint8_t header[kHeaderSize] = {};
  putLe(header, kMagic, 4);
  putLe(header + 4, width, 2);
  putLe(header + 6, height, 2);
  header[8] = 2;
  std::memcpy(header + 12, m_description.data(), m_description.size());
  const int64_t start = m_size;
  if (!append(header, sizeof header)) {
    LOG_FLT("[VideoDump] Couldn't write file header");
    cutBack(start);
    return false;
  }
  // Set only after the whole header is in the file: after a failure the next frame tries the
  // header again.
  m_width = width;
  m_height = height;
  m_headerWritten = true;
  return true;
}

bool DumpWriter::writePlane(const uint8_t* plane, uint16_t stride, size_t rowBytes, size_t total,
                            const char* name) {
  bool ok = true;
  if (stride <= rowBytes) {
    ok = append(plane, total);
  } else {
    // Padded rows: only the picture's bytes of each row go into the file.
    for (size_t done = 0; ok && done < total; plane += stride) {
      // With 6x4 luma at stride 9, total is 24 and four rows of 6 bytes are written, skipping 3
      // after each.
      const size_t n = std::min(rowBytes, total - done);
      ok = append(plane, n);
      done += n;
    }
  }
  if (!ok) LOG_FLT("[VideoDump] Couldn't write buffer %s channel", name);
  return ok;
}

bool DumpWriter::writeFrame(const VideoProcessing::I420FrameBuffer& frame) {
  if (m_fd < 0) return false;
  if (!m_headerWritten && !writeHeader(frame.width, frame.height)) return false;
  if (frame.width != m_width || frame.height != m_height) {
    // close() also clears m_headerWritten, so the new file gets its own header. If create() fails,
    // m_fd stays -1 and later frames are refused until open() is called.
    close();
    const std::string name = m_baseName + "_" + std::to_string(m_fileIndex);
    ++m_fileIndex;
    if (!create(name)) {
      LOG_FLT("[VideoDump] Couldn't open file %s/%s.vdump: %s", m_folder.c_str(), name.c_str(),
              std::strerror(errno));
      return false;
    }
    LOG_INF("[VideoDump] opened file %s for writing", m_path.c_str());
    if (!writeHeader(frame.width, frame.height)) return false;
  }
  const size_t w = frame.width, h = frame.height;
  const size_t chromaRow = (w + 1) / 2;
  const int64_t start = m_size;
  if (!writePlane(frame.y, frame.yStride, w, w * h, "Y") ||
      !writePlane(frame.u, frame.uStride, chromaRow, w * h / 4, "U") ||
      !writePlane(frame.v, frame.vStride, chromaRow, w * h / 4, "V")) {
    cutBack(start);
    return false;
  }
  ++m_framesCounter;
  return true;
}

void DumpWriter::close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
  }
  LOG_DBG("[VideoDump] Stats: frames_counter = %u", m_framesCounter);
  m_headerWritten = false;
}

}  // namespace tb
