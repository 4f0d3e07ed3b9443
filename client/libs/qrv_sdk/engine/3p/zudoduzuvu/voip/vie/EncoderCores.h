// Video encoders that learn how many processors this process may run on
// (its CPU affinity) instead of how many the machine has. The media engine
// tells each encoder the machine's count; told eight, the VP8 encoder starts
// three threads for 720p, and on two allowed processors those threads spin
// waiting for each other's rows, which costs several times the CPU of one
// thread and makes real-time encoding fall behind.
#pragma once

#include <functional>
#include <memory>

namespace webrtc {
class VideoEncoderFactory;
}

namespace gn {
namespace ViE {

// The processors the calling thread may run on; 0 when the system does not
// say.
int allowedProcessors();

// Wraps `factory`: its encoders get at most `processors()` cores (when that
// is above 0) at initialisation; everything else passes through.
std::unique_ptr<webrtc::VideoEncoderFactory> limitEncoderCores(std::unique_ptr<webrtc::VideoEncoderFactory> factory,
                                                               std::function<int()> processors = allowedProcessors);

}  // namespace ViE
}  // namespace gn
