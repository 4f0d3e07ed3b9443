// The presenter's side of a screen-sharing stream: feeds the encoder holder,
// which sends the coded frames, sends the whiteboard painter id and the
// per-user draw states to every viewer, and answers the viewers' whiteboard
// items and draw-information requests. DesktopCaptureStream feeds the
// encoder from the desktop capture thread and keeps a transparent annotation
// painter over the captured screen; AWBHostStream feeds it from a whiteboard
// painter's own image.
//
// Threads: the task thread (the capture thread for DesktopCaptureStream) for
// everything but the client's loop operations of ADPStream.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "capture/DesktopCaptureThread.h"
#include "libglintor/GlintorEncoder.h"
#include "libglintor/GlintorStream.h"
#include "libglintor/GlintorTaskThread.h"
#include "libglintor/WhiteBoardItems.h"

namespace WhiteBoard {
class LocalPainter;
}

namespace Glintor {

// Draws the annotation strokes (blue-green-red-alpha rows, straight alpha)
// over the picture's pixels from its top left corner, where both have
// pixels and the picture shows (its alpha is not 0, which keeps the parts
// that are not shared clear). The picture's alpha stays. False when the
// strokes hold no pixel with alpha.
bool drawStrokesOver(uint32_t* picture, int32_t stride, int32_t width, int32_t height, const uint8_t* strokes,
                     int32_t strokesStride, int32_t strokesWidth, int32_t strokesHeight);

class AHostStream : public ADPStream {
 public:
  AHostStream(AClient* client, const std::string& name);
  ~AHostStream() override;

  void processRData() override;
  void requestPainterId(int32_t id) override;
  void app_attachGNStream(DP::GNStream* stream) override;
  void setPainter(uint32_t id, int32_t width, int32_t height, int32_t extra) override;
  virtual void onPainterUpdated() = 0;
  // Reads one reliable-data message of a viewer; true when it changed the
  // painter.
  bool processRDataMessage(uint32_t kind, uint32_t sender, const uint8_t* data, uint32_t size);

  Encoder& encoder() { return *m_encoder; }

 protected:
  WhiteBoard::LocalPainter* localPainter() const;
  void sendPainterId(uint32_t id);
  void sendDrawState(uint32_t user, WhiteBoard::State state, const char* logFormat);
  // Every user's state again, as the painter holds it.
  void resendAllStates(const char* logFormat);
  // Answers the local user's pending draw-information request.
  void flushDrawInfo();

  std::unique_ptr<Encoder> m_encoder;
};

class DesktopCaptureStream : public AHostStream {
 public:
  class DCTListener : public GNDesktopCaptureThread::Listener {
   public:
    explicit DCTListener(DesktopCaptureStream* stream) : m_stream(stream) {}
    bool isCaptureRequired() override;
    void onBeforeCapture() override;
    void onFrame(CaptureFrame* frame, uint32_t captureMs) override;
    void onRemoved() override;

   private:
    friend class DesktopCaptureStream;
    DesktopCaptureStream* m_stream;
    bool m_statesSent = false;
    int64_t m_lastWarning = -2500;
  };

  DesktopCaptureStream(AClient* client, const std::string& name);
  ~DesktopCaptureStream() override;

  void startCapture();
  void stopCapture();
  bool captureStarted() const { return m_captureStarted; }
  void syncPainter() override;
  virtual void onImageSizeChanged() { syncPainter(); }

 protected:
  struct QueuedState {
    uint32_t user;
    WhiteBoard::State state;
  };
  std::unique_ptr<DCTListener> m_listener;
  const CaptureThreadSource m_captureThread;  // the client's
  bool m_captureStarted = false;
  std::deque<QueuedState> m_queue;
  uint32_t m_imageWidth = 0, m_imageHeight = 0;
  // The captured picture with the strokes over it, while there are strokes:
  // the capture's own frame is never written (a method may keep it).
  std::vector<uint32_t> m_annotated;
  int32_t m_strokesRevision = -1;
  bool m_hasStrokes = false;
};

class AWBHostStream : public AHostStream {
 public:
  AWBHostStream(AClient* client, const std::string& name, uint32_t painterId, uint32_t width, uint32_t height);

  void syncPainter() override;
  void setPainter(uint32_t id, int32_t width, int32_t height, int32_t extra) override;
  void app_flushPaint() override;

  uint32_t boardWidth() const { return m_width; }
  uint32_t boardHeight() const { return m_height; }

 protected:
  uint32_t m_width, m_height;
  // The encoder's private picture: the board as last flushed, its memory
  // kept from one flush to the next (task thread).
  std::vector<uint32_t> m_picture;
};

}  // namespace Glintor
