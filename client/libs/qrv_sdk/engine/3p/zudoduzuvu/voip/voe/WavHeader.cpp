/*
 * Walks the RIFF chunks in file order, from byte 12 up to the data chunk, and takes the format
 * from the "fmt " chunk on the way. Positions are checked against two limits: `fileSize`, for what
 * the file can hold, and `size`, for what may be read from `data`. The walk ends at the data chunk
 * or at the first rule broken, whose reason goes into `error`.
 */
#include "voe/WavHeader.h"

#include <algorithm>
#include <cstring>

namespace gn {
namespace VoE {

namespace {

// Each byte is widened before its shift; as an int, a top byte of 0x80 or more would reach the
// sign bit.
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool fail(std::string& error, std::string why) {
  error = std::move(why);
  return false;
}

// A chunk's name for a message: its four bytes, anything unprintable as '?'.
std::string chunkName(const uint8_t* p) {
  std::string name(4, '?');
  for (size_t i = 0; i < 4; ++i)
    if (p[i] >= 0x20 && p[i] < 0x7f) name[i] = static_cast<char>(p[i]);
  return name;
}

}  // namespace

bool parseWavHeader(const uint8_t* data, size_t size, uint64_t fileSize, WavInfo& info, std::string& error) {
  size = static_cast<size_t>(std::min<uint64_t>(size, fileSize));
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return fail(error, "not a RIFF WAVE file");
  uint64_t pos = 12;
  bool haveFormat = false;
  uint32_t blockAlign = 0;
  while (true) {
    // Tested before the limit of `size`, so that a file that simply ends is told apart from one
    // whose chunks go on past the bytes given.
    if (pos + 8 > fileSize) return fail(error, haveFormat ? "no data chunk" : "no format chunk");
    if (pos + 8 > size) return fail(error, "no data chunk within the first 64 KiB");
    const uint8_t* head = data + pos;
    const uint32_t length = le32(head + 4);
    const uint64_t body = pos + 8;
    // 64 bits wide: a stated length near 4 GiB cannot wrap round to a small offset and pass the
    // checks below.
    const uint64_t end = body + length;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (haveFormat) return fail(error, "two format chunks");
      if (length < 16) return fail(error, "short format chunk");
      if (end > fileSize) return fail(error, "format chunk runs past the end of the file");
      if (body + 16 > size) return fail(error, "no data chunk within the first 64 KiB");
      const uint8_t* f = data + body;
      const uint16_t format = le16(f);
      const uint16_t channels = le16(f + 2);
      const uint32_t rate = le32(f + 4);
      const uint32_t byteRate = le32(f + 8);
      blockAlign = le16(f + 12);
      const uint16_t bits = le16(f + 14);
      if (format != 1 || bits != 16) return fail(error, "not 16-bit PCM");
      if (channels != 1 && channels != 2 && channels != 4) return fail(error, "unsupported channel count");
      if (rate < 8000 || rate > 96000) return fail(error, "unsupported sample rate");
      if (blockAlign != channels * 2u || byteRate != rate * blockAlign) return fail(error, "inconsistent format chunk");
      // A failure further on leaves these two fields set; WavFileReader::open() clears its info
      // when the parse fails.
      info.sampleRate = static_cast<int>(rate);
      info.channels = channels;
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat) return fail(error, "data before format");
      // The format chunk has been accepted by now, so blockAlign is 2, 4 or 8 and the division
      // cannot be by zero.
      if (length % blockAlign != 0) return fail(error, "partial sample frame");
      // A RIFF size that does not even cover the data names another file
      // than the data chunk does; one cut short still covers it.
      if (uint64_t{le32(data + 4)} + 8 < end) return fail(error, "RIFF size does not cover the data");
      const uint64_t held = std::min<uint64_t>(length, fileSize - body);
      info.dataOffset = body;
      info.declaredDataBytes = length;
      // Rounded down to whole frames: if a stereo chunk states 1,000 bytes and the file holds 403
      // of them, dataBytes is 403 - 3 = 400 and cutShort() is true.
      info.dataBytes = static_cast<uint32_t>(held - held % blockAlign);
      return true;
    } else if (end > fileSize) {
      return fail(error, "'" + chunkName(head) + "' chunk runs past the end of the file");
    }
    // RIFF pads a chunk of odd length to an even one.
    pos = end + (length & 1u);
  }
}

}  // namespace VoE
}  // namespace gn
