/*
 * Opens a WAV file, has parseWavHeader check its head and then hands out its samples as native
 * 16-bit integers. open() leaves the stream on the first sample through rewind(), and
 * readSamples() counts m_left down from the data bytes the file holds, so chunks behind the
 * samples are not read as sound. After a failed open there is no stream: reads return 0 and
 * rewind() returns false.
 */
#include "voe/WavFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace gn {
namespace VoE {

WavFileReader::~WavFileReader() {
  if (m_file) std::fclose(m_file);
}

bool WavFileReader::open(const std::string& path, std::string& error) {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  m_info = WavInfo();
  m_left = 0;
  // Not blocking: a FIFO in place of the file would otherwise hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "not a regular file";
    return false;
  }
  m_file = ::fdopen(fd, "rb");
  if (!m_file) {
    ::close(fd);
    error = "cannot be opened";
    return false;
  }
  const auto fileSize = static_cast<uint64_t>(st.st_size);
  // An empty file gives an empty buffer, which parseWavHeader refuses by its size before it looks
  // at a byte.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(fileSize, kWavHeaderLimit)));
  const size_t got = std::fread(head.data(), 1, head.size(), m_file);
  bool ok = parseWavHeader(head.data(), got, fileSize, m_info, error);
  if (ok && !rewind()) {
    error = "cannot be read";
    ok = false;
  }
  if (!ok) {
    std::fclose(m_file);
    m_file = nullptr;
    m_info = WavInfo();
    return false;
  }
  return true;
}

bool WavFileReader::rewind() {
  // Cleared before the seek, so that after a failed one readSamples() returns 0 instead of reading
  // from an unknown position.
  m_left = 0;
  if (!m_file || ::fseeko(m_file, static_cast<off_t>(m_info.dataOffset), SEEK_SET) != 0) return false;
  m_left = m_info.dataBytes;
  return true;
}

size_t WavFileReader::readSamples(size_t count, int16_t* out) {
  if (!m_file || m_info.channels <= 0) return 0;
  const size_t frameBytes = static_cast<size_t>(m_info.channels) * 2;
  // Rounds down to whole frames: 5 samples asked of a stereo file are 5 / 2 = 2 frames, 8 bytes.
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count / m_info.channels * frameBytes, m_left));
  size_t got = std::fread(out, 1, wanted, m_file);
  // A file that shrank since it was opened ends here, on a whole frame.
  if (got < wanted) m_left = 0;
  else m_left -= got;
  got -= got % frameBytes;
  const size_t samples = got / 2;
  if constexpr (std::endian::native == std::endian::big) {
    // The file stores the low byte first: 0x1234 arrives here as 0x3412 and is swapped back.
    for (size_t i = 0; i < samples; ++i)
      out[i] = static_cast<int16_t>((static_cast<uint16_t>(out[i]) >> 8) | (static_cast<uint16_t>(out[i]) << 8));
  }
  return samples;
}

}  // namespace VoE
}  // namespace gn
