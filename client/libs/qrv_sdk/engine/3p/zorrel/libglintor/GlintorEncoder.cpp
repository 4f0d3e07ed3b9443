/*
 * Encodes pictures and passes the result to the attached stream, header first, then the queued
 * blocks, then the end of the frame. Without a stream, pictures are still encoded but nothing is
 * sent; resend later brings a newly attached stream up to date.
 */
#include "libglintor/GlintorEncoder.h"

#include <algorithm>
#include <vector>

#include "common/Clock.h"
#include "common/Logger.h"
#include "libnode/GNStream.h"

namespace Glintor {

Encoder::Encoder(int32_t depth, int32_t quality, gn::ScreenEncoderImpl::Clock clock)
    : m_clock(clock ? std::move(clock) : gn::ScreenEncoderImpl::Clock([] { return Utils::getUptimeMs(); })),
      m_depth(depth),
      m_quality(quality) {}

void Encoder::sendHeader() {
  if (!m_stream || !m_encoder) return;
  m_encoder->writeHeader(m_bytes);
  // u32 length, the header, 12 zero bytes.
  std::vector<uint8_t> meta;
  meta.reserve(m_bytes.size() + 16);
  // Lowest byte first: a header of 300 bytes starts with 2C 01 00 00.
  for (int i = 0; i < 4; ++i) meta.push_back(static_cast<uint8_t>(m_bytes.size() >> (8 * i)));
  meta.insert(meta.end(), m_bytes.begin(), m_bytes.end());
  meta.insert(meta.end(), 12, 0);
  m_stream->sendMeta(meta.data(), static_cast<uint32_t>(meta.size()));
}

// Callers check encoder and stream beforehand. The shared m_bytes buffer is overwritten by each
// block.
void Encoder::sendQueued() {
  uint32_t id = 0;
  while (m_encoder->nextBlock(id, m_bytes)) m_stream->addBlock(id, m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
}

void Encoder::encode(const uint32_t* pixels, int32_t stride, int32_t width, int32_t height, bool endOfFrame,
                     bool forceOneBlock) {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  if (!m_encoder || width != m_width || height != m_height) {
    LOG_DBG("Create new GN encoder %ux%u", static_cast<unsigned>(width), static_cast<unsigned>(height));
    m_encoder = std::make_unique<gn::ScreenEncoderImpl>(m_clock);
    m_encoder->setColorDepth(m_depth);
    m_encoder->setQuality(m_quality >= 1, m_quality);
    // On failure no encoder is kept, so the next picture tries to make one again.
    if (!m_encoder->setSize(width, height) || !m_encoder->setBlockSize(32)) {
      m_encoder.reset();
      m_width = m_height = 0;
      return;
    }
    m_width = width;
    m_height = height;
    sendHeader();
  }
  const int64_t start = m_clock();
  m_encoder->encodeFrame(pixels, stride, {});
  ++m_stats.encodes;
  if (m_stream) {
    // Comes before the queue is drained, so that whatever it queues still goes out with this
    // frame.
    if (forceOneBlock) m_encoder->invalidateOneBlock();
    sendQueued();
  }
  m_endOfFrame = endOfFrame;
  if (endOfFrame && m_stream && m_stream->endFrame()) ++m_stats.framesEnded;
  const int64_t duration = m_clock() - start;
  m_stats.lastMs = duration;
  // The first encode sets the minimum, since the initial 0 would otherwise never be beaten.
  m_stats.minMs = m_stats.encodes == 1 ? duration : std::min(m_stats.minMs, duration);
  m_stats.maxMs = std::max(m_stats.maxMs, duration);
  // The count is already raised, so encode 101 lands in slot 0 and replaces the time of encode 1.
  // Adjusting the sum by the difference avoids adding up 100 slots each time.
  int64_t& slot = m_ring[(m_stats.encodes - 1) % 100];
  m_ringSum += duration - slot;
  slot = duration;
  m_stats.averageMs = static_cast<double>(m_ringSum) / static_cast<double>(std::min<uint64_t>(m_stats.encodes, 100));
}

void Encoder::resend() {
  LOG_DBG("Resend encoded frame to stream %p", static_cast<void*>(m_stream));
  if (!m_encoder || !m_stream) return;
  m_encoder->requeueAll();
  sendHeader();
  sendQueued();
  // The frame is ended again only if the last encoded picture ended one.
  if (m_endOfFrame && m_stream->endFrame()) ++m_stats.framesEnded;
}

}  // namespace Glintor
