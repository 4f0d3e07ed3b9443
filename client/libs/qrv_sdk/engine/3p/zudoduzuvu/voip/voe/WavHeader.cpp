#include "voe/WavHeader.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace gn {
namespace VoE {

namespace {

// Enough for the chunks that tools put before "data" in a prompt or tone.
constexpr size_t kHeaderLimit = 64 * 1024;

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool fail(std::string& error, const char* why) {
  error = why;
  return false;
}

}  // namespace

bool parseWavHeader(const uint8_t* data, size_t size, WavInfo& info, std::string& error) {
  if (size < 12 || std::string(reinterpret_cast<const char*>(data), 4) != "RIFF" ||
      std::string(reinterpret_cast<const char*>(data + 8), 4) != "WAVE")
    return fail(error, "not a RIFF WAVE file");
  size_t pos = 12;
  bool haveFormat = false;
  while (pos + 8 <= size) {
    const std::string id(reinterpret_cast<const char*>(data + pos), 4);
    const uint32_t length = le32(data + pos + 4);
    const size_t body = pos + 8;
    if (id == "fmt ") {
      if (haveFormat) return fail(error, "two format chunks");
      if (length < 16 || body + 16 > size) return fail(error, "short format chunk");
      const uint16_t format = le16(data + body);
      const uint16_t channels = le16(data + body + 2);
      const uint32_t rate = le32(data + body + 4);
      const uint32_t byteRate = le32(data + body + 8);
      const uint16_t blockAlign = le16(data + body + 12);
      const uint16_t bits = le16(data + body + 14);
      if (format != 1 || bits != 16) return fail(error, "not 16-bit PCM");
      if (channels != 1 && channels != 2 && channels != 4) return fail(error, "unsupported channel count");
      if (rate < 8000 || rate > 96000) return fail(error, "unsupported sample rate");
      if (blockAlign != channels * 2u || byteRate != rate * blockAlign) return fail(error, "inconsistent format chunk");
      info.sampleRate = static_cast<int>(rate);
      info.channels = channels;
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return fail(error, "data before format");
      if (length % (static_cast<uint32_t>(info.channels) * 2u) != 0) return fail(error, "partial sample frame");
      // The engine's reader also refuses a RIFF size that does not cover the
      // data (counted from a canonical 44-byte header at least).
      const uint64_t covered = std::max<uint64_t>(uint64_t{body} + length, uint64_t{length} + 44) - 8;
      if (uint64_t{length} + 44 > 0xFFFFFFFFu || le32(data + 4) < covered)
        return fail(error, "RIFF size does not cover the data");
      info.dataBytes = length;
      return true;
    }
    // RIFF pads a chunk of odd length, but the engine's reader skips chunks
    // without the pad byte and would read a wrong header: refused.
    if (length & 1u) return fail(error, "odd-length chunk before the data");
    const uint64_t next = uint64_t{body} + length;
    if (next > size) break;
    pos = static_cast<size_t>(next);
  }
  return fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

bool probeWavFile(const std::string& path, WavInfo& info, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error, "cannot be opened");
  std::vector<uint8_t> head(kHeaderLimit);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  return parseWavHeader(head.data(), static_cast<size_t>(in.gcount()), info, error);
}

}  // namespace VoE
}  // namespace gn
