// The process-wide voice-quality settings: echo cancellation, noise
// suppression, gain control and a few processing switches. A new record holds
// the defaults with the ZV_VOE_* environment overrides already applied, so the
// environment always wins over options set from outside.
//
// A plain copyable value; no thread affinity.
#pragma once

#include <cstdint>
#include <string>

namespace gn {
namespace VoE {

struct VQEConfig {
  enum AgcMode : int32_t { kAnalog = 0, kDigital = 1, kFixed = 2 };
  enum EcMode : int32_t { kConference = 0, kAecm = 1 };
  // kKrisp: suppression by the noise-cancellation kit instead of the engine's.
  enum NsLevel : int32_t { kLow = 0, kModerate = 1, kHigh = 2, kVeryHigh = 3, kKrisp = 4 };

  VQEConfig();

  // Applies the ZV_VOE_* overrides to this record; a _DISABLE setting wins
  // over the matching mode or _ENABLE setting.
  void applyEnvironment();
  // Parses the named environment setting as a suppression level into ns.level
  // (and switches suppression on); false when it is absent or not recognised.
  bool readNsLevel(const char* variable);

  std::string toString() const;
  bool operator!=(const VQEConfig& o) const;
  bool operator==(const VQEConfig& o) const { return !(*this != o); }

  bool isAgc(AgcMode mode) const { return agc.enabled && agc.mode == mode; }

  // The engine's numbering of the gain-control modes (adaptive analog,
  // adaptive digital, fixed digital) and suppression levels (low, moderate,
  // high, very high); -1 for a value without a counterpart (kKrisp included).
  static int toWebRtcAgcMode(AgcMode mode);
  static int toWebRtcNsLevel(NsLevel level);

  struct {
    AgcMode mode = kAnalog;
    bool enabled = true;
  } agc;
  struct {
    EcMode mode = kConference;
    bool enabled = true;
  } ec;
  struct {
    NsLevel level = kHigh;
    bool enabled = false;
  } ns;
  bool high_pass_filter = true;
  bool exp_agc = false;  // carried, compared and printed; not applied
  bool ext_filter_aec = true;
  bool delay_agnostic_aec = true;
  bool exp_ns = false;
  bool residual_echo_detector = true;
  bool builtin_aec = false;  // carried, compared and printed; not applied
};

}  // namespace VoE
}  // namespace gn
