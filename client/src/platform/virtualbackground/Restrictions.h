// Whether this machine can carry the video-effects helper: a 64-bit process
// and a processor of a supported vendor with AVX.
#pragma once

#include <cstdint>
#include <string>

namespace VirtualBackground::Platform {

// The processor as CPUID describes it, read once per process.
struct ProcessorInfo {
  std::string vendor;  // leaf 0, e.g. "GenuineIntel"
  std::string brand;   // leaves 0x80000002 to 0x80000004
  uint32_t leaf1Ecx = 0;

  bool hasAvx() const { return (leaf1Ecx & (1u << 28)) != 0; }
  static const ProcessorInfo& current();
};

class Restrictions {
 public:
  virtual ~Restrictions() = default;
  virtual bool isSupported() = 0;
};

class RestrictionsWin : public Restrictions {
 public:
  // A 64-bit process stands for the 64-bit system the helper needs.
  explicit RestrictionsWin(ProcessorInfo info = ProcessorInfo::current(), bool wide = sizeof(void*) == 8)
      : info_(std::move(info)), wide_(wide) {}
  RestrictionsWin(const RestrictionsWin&) = delete;
  RestrictionsWin& operator=(const RestrictionsWin&) = delete;

  bool isSupported() override;
  bool check() { return isSupported(); }
  bool checkProcessor() const;

 private:
  const ProcessorInfo info_;
  const bool wide_;
};

}  // namespace VirtualBackground::Platform
