// The media engine's video types and ours. Declarations only: the media
// engine's headers stay in the engine library's sources.
#pragma once

#include "voip/vie/ViETypes.h"

namespace webrtc {
enum class VideoType;
}

namespace gn {
namespace ViE {

// One to one by name; formats the media engine lacks (NV21, ABGR, ARGB4444,
// ARGB1555) and Unknown give kUnknown.
webrtc::VideoType toWebRtcVideoType(PixelFormat format);
// kUnknown and any value without a counterpart give Unknown (15).
PixelFormat fromWebRtcVideoType(webrtc::VideoType type);

}  // namespace ViE
}  // namespace gn
