// A push-and-pull resampler of interleaved 16-bit PCM. Callers drain it after
// every push: call process() until it returns false, taking output() with
// outputFrames() or outputBytes() each time.
//
// Threads: one thread uses a resampler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gn {
namespace VoE {

class AudioResampler {
 public:
  virtual ~AudioResampler() = default;
  // Drops all state; the base has none.
  virtual void reset() {}
  virtual void push(const void* data, uint32_t frames) = 0;
  // True when one block of output was produced.
  virtual bool process() = 0;
  virtual const void* output() const = 0;
  virtual size_t outputBytes() const = 0;
  virtual size_t outputFrames() const = 0;
};

}  // namespace VoE
}  // namespace gn
