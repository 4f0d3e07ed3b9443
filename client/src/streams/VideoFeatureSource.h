// Where the peer streams find the SDK's video feature.
#pragma once

#include <functional>
#include <memory>

namespace tb::meeting {
class MeetingVideoFeature;
}

namespace Streams {

// selfView: the camera's own view (stream 256), which uses the meeting
// session even before a meeting runs; the other streams only an active one.
// The pointer keeps what owns the feature alive. UI thread.
using VideoFeatureLookup = std::function<std::shared_ptr<tb::meeting::MeetingVideoFeature>(bool selfView)>;

// The application installs the lookup at start; tests install their own.
// Without one there is no feature.
void setVideoFeatureLookup(VideoFeatureLookup lookup);
std::shared_ptr<tb::meeting::MeetingVideoFeature> lookUpVideoFeature(bool selfView);

}  // namespace Streams
