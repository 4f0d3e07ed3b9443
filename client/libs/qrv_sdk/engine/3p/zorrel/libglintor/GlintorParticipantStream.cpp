/*
 * Feeds the presenter's messages to the decoder and the on-hooks, and keeps a remote painter that
 * follows the presenter's painter id and the decoded picture size. app_processData drains the
 * attached stream into processMessage; app_flushPaint sends the painter's items and
 * draw-information request the other way. syncPainter makes a painter only when three things are
 * there: the presenter's id, a locally requested id, and m_ready, which the first picture data
 * accepted by the decoder sets. It runs after each of them arrives, so their order does not
 * matter.
 */
#include "libglintor/GlintorParticipantStream.h"

#include "common/Logger.h"
#include "libglintor/WhiteBoardPainter.h"
#include "libnode/Data.h"
#include "libnode/GNStream.h"

namespace Glintor {

AParticipantStream::AParticipantStream(AClient* client) : ADPStream(client) {}

AParticipantStream::~AParticipantStream() = default;

WhiteBoard::RemotePainter* AParticipantStream::remotePainter() const {
  return dynamic_cast<WhiteBoard::RemotePainter*>(painter());
}

void AParticipantStream::requestPainterId(int32_t id) {
  m_painterId = static_cast<uint32_t>(id);
  LOG_DBG("Glintor::ParticipantStream[%p] request painter ID %u", static_cast<void*>(this), m_painterId);
  syncPainter();
}

void AParticipantStream::onPainterId(uint32_t id) {
  m_presenterPainterId = id;
  syncPainter();
}

// Does nothing before m_ready, because the picture size of the attached stream is not known until
// then. If either id is 0 an existing painter is dropped, so requesting id 0 takes the painter
// away.
void AParticipantStream::syncPainter() {
  if (!m_ready) return;
  if (m_presenterPainterId != 0 && m_painterId != 0) {
    LOG_DBG("Glintor::AParticipantStream[%p] sync remote painter id/size", static_cast<void*>(this));
    // setPainter is virtual and an override may write m_painterId, so the request is saved before
    // the call and put back after it.
    const uint32_t requested = m_painterId;
    setPainter(m_presenterPainterId, static_cast<int32_t>(m_imageWidth), static_cast<int32_t>(m_imageHeight), 0);
    m_painterId = requested;  // the application's request stays
  } else if (painter()) {
    LOG_DBG("Glintor::AParticipantStream[%p] reset painter", static_cast<void*>(this));
    const uint32_t requested = m_painterId;
    setPainter(0, 0, 0, 0);
    m_painterId = requested;
  }
}

void AParticipantStream::app_attachGNStream(DP::GNStream* stream) {
  ADPStream::app_attachGNStream(stream);
  // What the former stream announced must not be applied to the new one. With m_ready false,
  // syncPainter leaves the painter alone until new picture data is decoded.
  m_stateReceived = {};
  m_presenterPainterId = 0;
  m_ready = false;
  if (WhiteBoard::RemotePainter* p = remotePainter()) p->setHostReady(false);
  m_painterTold = false;
}

bool AParticipantStream::processMessage(uint16_t kind, const uint8_t* data, uint32_t size) {
  switch (kind) {
    case kMsgHeader:
    case kMsgBlocks:
    case kMsgFrameEnd: {
      if (!m_decoder.onData(kind, data, size)) return false;
      const uint32_t w = static_cast<uint32_t>(m_decoder.width()), h = static_cast<uint32_t>(m_decoder.height());
      if (w != m_imageWidth || h != m_imageHeight) {
        m_imageWidth = w;
        m_imageHeight = h;
        onImageSizeChanged();
      }
      if (!m_ready) {
        LOG_DBG("Glintor::AParticipantStream[%p] GN stream ready with image size %ix%i", static_cast<void*>(this),
                static_cast<int>(w), static_cast<int>(h));
        m_ready = true;
        syncPainter();
        if (WhiteBoard::RemotePainter* p = remotePainter()) {
          p->setHostReady(true);
          m_painterTold = true;
        }
      }
      onScreenDecoded();
      // A draw state received in a keyed message is handed to the painter only here, after the
      // decoder has accepted picture data, and only if it differs from the painter's own. True
      // lets app_processData report the change.
      if (WhiteBoard::RemotePainter* p = remotePainter(); p && !(p->hostState() == m_stateReceived)) {
        p->hostStateCommitted(m_stateReceived);
        return true;
      }
      return false;
    }
    case kMsgAppData: {
      const uint32_t tag = size >= 4 ? getU32(data) : 0;
      if (size >= 4 && tag == kAppDataTag) {
        onAppData(data + 4, size - 4);
      } else if (size >= 4 && tag == kDrawInfoTag) {
        // The tag takes 4 bytes and the four values 16, so a complete answer has at least 20
        // bytes.
        if (size > 19) {
          DrawInfo info{static_cast<int32_t>(getU32(data + 4)), static_cast<int32_t>(getU32(data + 8)),
                        getU32(data + 12), getU32(data + 16)};
          onDrawInfo(info);
        } else {
          LOG_PNC("Glintor:: too small bytes %u for draw info response", size);
        }
      } else {
        onAppData(data, size);
      }
      return false;
    }
    case kMsgCursor:
      onCursor(data, size);
      return false;
    case kMsgKeyed: {
      if (size < 4) break;
      // The key is the last four bytes. kPainterIdKey alone announces a painter id; with any lower
      // bit set too, the message is a draw state for the user in the low 28 bits, so 0x80000005
      // addresses user 5.
      const uint32_t key = getU32(data + size - 4);
      if (key == kPainterIdKey) {
        if (size >= 8) onPainterId(getU32(data));
      } else if (key & kPainterIdKey) {
        if (size < 12) return false;
        const uint32_t user = key & 0x0FFFFFFFu;
        if (user == (m_localSessionId & 0x0FFFFFFFu)) {
          m_stateReceived = {getU32(data), getU32(data + 4)};
          LOG_DBG("Glintor:: WB commit %u.%u received (uid: %u)", m_stateReceived.number, m_stateReceived.version, user);
        } else {
          LOG_DBG("Glintor:: Ignore WB commits for %u (expected %u)", user, m_localSessionId);
        }
      } else {
        onStreamProperty(key, data, size - 4);
      }
      return false;
    }
    default:
      break;
  }
  LOG_PNC("SSE:: drop packet type %u", static_cast<unsigned>(kind));
  return false;
}

void AParticipantStream::app_processData() {
  if (!m_appStream) return;
  bool changed = false;
  while (DP::StrmDataImpl* data = m_appStream->getData()) {
    const uint16_t kind = static_cast<uint16_t>(data->flags() & 0xFFFF);
    if (processMessage(kind, data->data(), data->size())) changed = true;
    data->release();
  }
  if (changed) onPainterUpdated();
}

void AParticipantStream::app_flushPaint() {
  WhiteBoard::RemotePainter* p = remotePainter();
  if (m_ready && p) {
    // The painter may have been made after the stream became ready, for example by a late
    // requestPainterId, and is then told here.
    if (!m_painterTold) {
      p->setHostReady(true);
      m_painterTold = true;
    }
    while (m_appStream && p->writeItems(m_items)) {
      if (m_items.size() == 0) break;
      m_appStream->sendRData(m_localSessionId, kRDataItems, m_items.data(), static_cast<uint32_t>(m_items.size()),
                             true);
      m_items.reset();
    }
    m_items.reset();
    int32_t x = 0, y = 0;
    if (m_appStream && p->takeDrawInfoRequest(x, y)) {
      LOG_DBG("Glintor:: send draw info request %ix%i", x, y);
      uint8_t request[8];
      putU32(request, static_cast<uint32_t>(x));
      putU32(request + 4, static_cast<uint32_t>(y));
      m_appStream->sendRData(m_localSessionId, kRDataDrawInfo, request, sizeof request, true);
    }
    // Skipped while the stream is not ready, so m_flushedVersion stays as it was and onFlushPoll
    // keeps asking for a flush.
    m_flushedVersion = static_cast<uint32_t>(p->revision());
  }
  m_flushScheduled = false;
}

}  // namespace Glintor
