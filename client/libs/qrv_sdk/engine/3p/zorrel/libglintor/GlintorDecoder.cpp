/*
 * Turns the messages of one stream into a picture: a header replaces the decoder, block messages
 * feed it, and the message that ends a frame refreshes the cached picture pointer and sizes.
 * Changed block rectangles pile up across frames until clearChanges is called.
 */
#include "libglintor/GlintorDecoder.h"

#include <algorithm>
#include <cstddef>

#include "common/Logger.h"

namespace Glintor {

namespace {

uint32_t readU16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }

}  // namespace

void Decoder::refreshImage() {
  m_decoder->getImage(m_pixels, m_stride, m_width, m_height, m_content);
}

// The marks keep their size and only drop to 0, so each block can be reported once more.
void Decoder::clearChanges() {
  std::fill(m_reported.begin(), m_reported.end(), 0);
  m_changed.clear();
}

void Decoder::onHeader(const uint8_t* data, size_t size) {
  const size_t length = size < 4 ? 0 : (data[0] | size_t{data[1]} << 8 | size_t{data[2]} << 16 | size_t{data[3]} << 24);
  auto decoder = std::make_unique<gn::ScreenDecoderImpl>();
  // The size test comes first, so size - 4 cannot wrap. A refused header also drops the previous
  // decoder, and blocks are then ignored until a usable header arrives.
  if (size < 4 || length > size - 4 || !decoder->readHeader(data + 4, length, true)) {
    LOG_WRN("SSParticipantStream - unusable header of %zu bytes", size);
    m_decoder.reset();
    m_pixels = nullptr;
    m_width = m_height = m_stride = 0;
    m_reported.clear();
    m_changed.clear();
    return;
  }
  m_decoder = std::move(decoder);
  refreshImage();
  LOG_DBG("Decoder created for image %ux%u", static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
  // One mark per block of the stream's own block size.
  const int32_t bs = m_decoder->blockSize();
  // Rounds up so partial edge blocks count: 100x50 with blocks of 32 gives 4 * 2 = 8 marks. All
  // start as reported, because the single full-picture rectangle already covers them.
  const size_t blocks = static_cast<size_t>((m_width + bs - 1) / bs) * static_cast<size_t>((m_height + bs - 1) / bs);
  m_reported.assign(blocks, 1);
  m_changed.assign(1, gn::ScreenRect{0, 0, m_width, m_height});
}

void Decoder::onBlocks(const uint8_t* data, size_t size) {
  m_frameComplete = false;
  // After 3 ended frames, block 5 gets the id 0x00030005.
  const uint32_t frame = (m_framesEnded & 0xFFFF) << 16;
  size_t offset = 0;
  while (offset + 4 <= size) {
    const uint32_t number = readU16(data + offset);
    const size_t length = readU16(data + offset + 2);
    offset += 4;
    if (length > size - offset) {
      LOG_WRN("SSParticipantStream - block %u of %zu bytes beyond its message", number, length);
      break;
    }
    gn::ScreenRect changed, block;
    m_decoder->decodeBlock(frame | number, data + offset, length, changed, block);
    offset += length;
    if (number < m_reported.size() && m_reported[number] == 0 && !block.empty()) {
      m_reported[number] = 1;
      m_changed.push_back(block);
    }
  }
}

bool Decoder::onData(uint16_t kind, const uint8_t* data, size_t size) {
  if (data == nullptr) size = 0;
  switch (kind) {
    case 1:
      onHeader(data, size);
      return false;
    case 8:
    case 9:
      break;
    default:
      LOG_WRN("SSParticipantStream - unknown data type %u ", static_cast<unsigned>(kind));
      return false;
  }
  if (!m_decoder) {
    LOG_PNC("SSParticipantStream - decoder not ready for data");
    // Counted even without a decoder, or the ids of later frames would fall out of step.
    if (kind == 9) ++m_framesEnded;
    return false;
  }
  onBlocks(data, size);
  if (kind != 9) return false;
  ++m_framesEnded;
  // The last block of a frame waits in the decoder until the next call:
  // an empty block applies it, so the finished frame is whole.
  gn::ScreenRect changed, block;
  m_decoder->decodeBlock(0, nullptr, 0, changed, block);
  m_frameComplete = true;
  refreshImage();
  return true;
}

}  // namespace Glintor
