// One video frame as the engine, the SDK and the render streams share it:
// the pixel storage (owned bytes or a view of foreign memory), and the
// identity of the stream it belongs to. A frame that wraps a frame buffer of
// the media engine keeps that buffer alive for as long as any copy of it.
#pragma once

#include <cstdint>
#include <memory>

#include "voip/vie/ViETypes.h"

namespace rtc {
template <class T>
class scoped_refptr;
}
namespace webrtc {
class VideoFrame;
class VideoFrameBuffer;
}

namespace gn {
namespace ViE {

// The pixels of a frame.
struct FrameBuffer {
  // The bytes of `storage` when it holds an array, otherwise `data`.
  const uint8_t* pixels() const { return storage ? storage.get() : data; }

  // Foreign memory the buffer does not own; used while `storage` is empty.
  const uint8_t* data = nullptr;
  // Owned pixels, shared between copies.
  std::shared_ptr<uint8_t[]> storage;
  uint32_t size = 0;  // bytes
  PixelFormat pixelFormat = PixelFormat::Unknown;
  int32_t width = 0;
  int32_t height = 0;
};

// The hold on a wrapped media-engine buffer and its I420 view; defined by the
// engine library, the only place that sees the media engine's types.
struct WebRtcBufferRef;

class Frame : public FrameBuffer {
 public:
  Frame() = default;
  // Copies share `storage` and the wrapped buffer; the plane pointers stay
  // valid because the view they point into is held by the shared reference.
  Frame(const Frame&) = default;
  Frame& operator=(const Frame&) = default;
  virtual ~Frame();

  // Holds the buffer and points the frame at its I420 view: the size is
  // width x height x bits per pixel of `format` / 8, the data, planes and
  // strides are the view's, any owned storage is released. Defined by the
  // engine library (qrv_vie).
  void wrap(const rtc::scoped_refptr<webrtc::VideoFrameBuffer>& buffer, PixelFormat format);
  // wrap, and the tag that travels with the frame.
  void attach(const rtc::scoped_refptr<webrtc::VideoFrameBuffer>& buffer, PixelFormat format, uint32_t tag);

  // A render frame of the engine's pool: wraps its buffer as above, keeps the
  // render frame as the frame's identity and the sequence number as the tag.
  void attach(webrtc::VideoFrame* renderFrame, PixelFormat format, uint32_t sequence);

  // Drops the owned storage and views `size` bytes at `data`.
  void setExternalData(const uint8_t* data, uint32_t size);

  // i = 0, 1, 2: Y, U, V.
  const uint8_t* plane(int i) const { return i >= 0 && i < 3 ? planes[i] : nullptr; }
  int32_t stride(int i) const { return i >= 0 && i < 3 ? strides[i] : -1; }
  void setOwner(uint32_t id) { owner = id; }
  void setSourceType(uint32_t type) { sourceType = type; }
  void setBss(bool on) { bss = on; }

  uint32_t tag = 0;           // travels with the frame; the engine never sets it
  uint32_t owner = 0;         // the stream's owner id
  uint32_t sourceType = 256;  // the stream's source type; 256: none
  bool bss = false;           // the stream's bss flag
  bool black = false;         // the sender shows no picture (a black frame)
  std::shared_ptr<const WebRtcBufferRef> webrtcBuffer;
  // The render frame the pixels came from (owned by the engine's pool); null
  // for frames without pixels and frames not made by a render stream.
  webrtc::VideoFrame* renderFrame = nullptr;
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int32_t strides[3] = {-1, -1, -1};
};

// The application's hook on captured frames.
class CaptureCallback {
 public:
  virtual ~CaptureCallback() = default;
  // The captured frame and its time stamp in microseconds; false drops the
  // frame.
  virtual bool onCapturedFrame(const Frame& frame, int64_t timestampUs) = 0;
};

}  // namespace ViE
}  // namespace gn
