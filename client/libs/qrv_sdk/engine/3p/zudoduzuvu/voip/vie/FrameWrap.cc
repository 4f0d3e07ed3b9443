// The members of Frame that hold a buffer of the media engine.
#include "voip/vie/Frame.h"

#include "api/scoped_refptr.h"
#include "api/video/video_frame.h"
#include "api/video/video_frame_buffer.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

// The wrapped buffer and the I420 view the planes point into (the same
// buffer when it already is I420; a converted copy otherwise).
struct WebRtcBufferRef {
  rtc::scoped_refptr<webrtc::VideoFrameBuffer> buffer;
  rtc::scoped_refptr<webrtc::I420BufferInterface> view;
};

void Frame::wrap(const rtc::scoped_refptr<webrtc::VideoFrameBuffer>& buffer, PixelFormat format) {
  auto ref = std::make_shared<WebRtcBufferRef>();
  ref->buffer = buffer;
  if (buffer) ref->view = buffer->ToI420();
  const int32_t w = buffer ? buffer->width() : 0;
  const int32_t h = buffer ? buffer->height() : 0;
  const int64_t bytes = static_cast<int64_t>(w) * h * bitsPerPixel(format) / 8;
  const webrtc::I420BufferInterface* view = ref->view.get();
  setExternalData(view ? view->DataY() : nullptr, static_cast<uint32_t>(bytes));
  planes[0] = view ? view->DataY() : nullptr;
  planes[1] = view ? view->DataU() : nullptr;
  planes[2] = view ? view->DataV() : nullptr;
  strides[0] = view ? view->StrideY() : -1;
  strides[1] = view ? view->StrideU() : -1;
  strides[2] = view ? view->StrideV() : -1;
  width = w;
  height = h;
  pixelFormat = format;
  webrtcBuffer = buffer ? std::move(ref) : nullptr;
}

void Frame::attach(const rtc::scoped_refptr<webrtc::VideoFrameBuffer>& buffer, PixelFormat format, uint32_t tag_) {
  wrap(buffer, format);
  tag = tag_;
}

void Frame::attach(webrtc::VideoFrame* frame, PixelFormat format, uint32_t sequence) {
  wrap(frame ? frame->video_frame_buffer() : nullptr, format);
  tag = sequence;
  renderFrame = frame;
}

}  // namespace ViE
}  // namespace gn
