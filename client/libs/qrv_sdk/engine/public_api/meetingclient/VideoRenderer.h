// The application's renderer of one receive stream of the meeting's video.
//
// Ownership: shared. The meeting client keeps a reference for as long as the
// renderer is attached, and its removal is queued, so a renderer the
// application lets go right after asking for its removal still lives while
// a frame may reach it.
//
// Threads: onFrame runs on the VoIP service's worker, one stream's frames in
// order; it must not call back into the video feature's renderer or source
// operations.
#pragma once

#include <cstdint>
#include <memory>

#include "voip/vie/Frame.h"

namespace tb {

class VideoRenderer {
 public:
  explicit VideoRenderer(uint32_t streamIndex) : m_streamIndex(streamIndex) {}
  virtual ~VideoRenderer() = default;
  VideoRenderer(const VideoRenderer&) = delete;
  VideoRenderer& operator=(const VideoRenderer&) = delete;

  // The receive stream (0 to 24) whose frames it gets.
  uint32_t streamIndex() const { return m_streamIndex; }
  virtual void onFrame(const std::shared_ptr<gn::ViE::Frame>& frame) = 0;

 private:
  const uint32_t m_streamIndex;
};

}  // namespace tb
