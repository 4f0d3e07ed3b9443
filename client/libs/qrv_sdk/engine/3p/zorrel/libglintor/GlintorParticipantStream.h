// A viewer's side of a presenter's stream: decodes the coded screen, follows
// the presenter's whiteboard painter id and image size with a remote painter,
// sends the viewer's own drawing and draw-information requests back as
// reliable data, takes over the presenter's draw state for this viewer, and
// passes cursor, application data, properties and draw-information answers
// on through its own operations.
//
// Threads: the task thread, except the client's loop operations of ADPStream.
#pragma once

#include <cstdint>
#include <string>

#include "libglintor/GlintorDecoder.h"
#include "libglintor/GlintorStream.h"
#include "libglintor/WhiteBoardItemWriter.h"
#include "libglintor/WhiteBoardItems.h"

namespace WhiteBoard {
class RemotePainter;
}

namespace Glintor {

class AParticipantStream : public ADPStream {
 public:
  explicit AParticipantStream(AClient* client);
  ~AParticipantStream() override;

  void requestPainterId(int32_t id) override;
  void syncPainter() override;
  void app_attachGNStream(DP::GNStream* stream) override;
  void app_processData() override;
  void app_flushPaint() override;

  virtual void onPainterId(uint32_t id);
  virtual void onImageSizeChanged() { syncPainter(); }
  virtual void onScreenDecoded() = 0;
  virtual void onCursor(const void* data, uint32_t size) { (void)data, (void)size; }
  virtual void onAppData(const void* data, uint32_t size) { (void)data, (void)size; }
  virtual void onStreamProperty(uint32_t id, const void* data, uint32_t size) { (void)id, (void)data, (void)size; }
  virtual void onPainterUpdated() {}

  // Reads one data message (the task thread's handler reads them all).
  // True when it changed the painter.
  bool processMessage(uint16_t kind, const uint8_t* data, uint32_t size);

  const Decoder& decoder() const { return m_decoder; }
  bool ready() const { return m_ready; }
  uint32_t presenterPainterId() const { return m_presenterPainterId; }

 protected:
  WhiteBoard::RemotePainter* remotePainter() const;

  uint32_t m_imageWidth = 0, m_imageHeight = 0;
  Decoder m_decoder;
  uint32_t m_presenterPainterId = 0;
  WhiteBoard::ItemBuffer m_items;
  WhiteBoard::State m_stateReceived;
  bool m_ready = false;
  bool m_painterTold = false;
};

}  // namespace Glintor
