/*
 * Builds the voice-quality record from its defaults and the ZV_VOE_* environment, compares and
 * prints it, and maps its modes to the media engine's numbers. The constructor runs
 * applyEnvironment, so a fresh record already carries the overrides; they are read from the
 * environment at each construction and not cached. Words are looked up in small tables, and an
 * unknown word leaves the field as it was.
 */
#include "voe/VQEConfig.h"

#include <cstdlib>
#include <cstring>

namespace gn {
namespace VoE {

namespace {

// Only the variable's existence counts, not its text: ZV_VOE_EC_DISABLE=0, or an empty value,
// still disables the canceller.
bool present(const char* variable) { return std::getenv(variable) != nullptr; }

// Exact, case-sensitive match of an environment value against a word table.
template <typename T, size_t N>
bool lookup(const char* variable, const std::pair<const char*, T> (&table)[N], T& out) {
  // An absent variable and an unlisted word both give false and leave out untouched, so callers
  // can pass a live field directly.
  const char* value = std::getenv(variable);
  if (!value) return false;
  for (const auto& [word, v] : table) {
    if (std::strcmp(value, word) == 0) {
      out = v;
      return true;
    }
  }
  return false;
}

}  // namespace

VQEConfig::VQEConfig() { applyEnvironment(); }

bool VQEConfig::readNsLevel(const char* variable) {
  // "level" is the word for high; "high" itself is not recognised.
  static const std::pair<const char*, NsLevel> kLevels[] = {{"low", kLow},
                                                            {"moderate", kModerate},
                                                            {"level", kHigh},
                                                            {"very_high", kVeryHigh},
                                                            {"krisp", kKrisp}};
  // Suppression is switched on only after a recognised word; otherwise both level and enabled keep
  // their values.
  if (!lookup(variable, kLevels, ns.level)) return false;
  ns.enabled = true;
  return true;
}

void VQEConfig::applyEnvironment() {
  static const std::pair<const char*, EcMode> kEcModes[] = {{"conference", kConference},
                                                            {"aecm", kAecm}};
  static const std::pair<const char*, AgcMode> kAgcModes[] = {
      {"analog", kAnalog}, {"digital", kDigital}, {"fixed", kFixed}};

  if (lookup("ZV_VOE_EC_MODE", kEcModes, ec.mode)) ec.enabled = true;
  // Runs after the mode lookup so that it has the last word: with the mode set to aecm and this
  // variable present, the record ends as mode kAecm, enabled false.
  if (present("ZV_VOE_EC_DISABLE")) ec.enabled = false;
  readNsLevel("ZV_VOE_NS_MODE");
  if (present("ZV_VOE_NS_DISABLE")) ns.enabled = false;
  if (lookup("ZV_VOE_AGC_MODE", kAgcModes, agc.mode)) agc.enabled = true;
  if (present("ZV_VOE_AGC_DISABLE")) agc.enabled = false;
  if (present("ZV_VOE_BUILT_IN_AEC_ENABLE")) builtin_aec = true;
  if (present("ZV_VOE_BUILT_IN_AEC_DISABLE")) builtin_aec = false;
  if (present("ZV_VOE_EC_DA_ENABLE")) delay_agnostic_aec = true;
  if (present("ZV_VOE_EC_DA_DISABLE")) delay_agnostic_aec = false;
}

std::string VQEConfig::toString() const {
  auto b = [](bool v) { return v ? "1" : "0"; };
  auto n = [](int32_t v) { return std::to_string(v); };
  std::string s;
  s += "EC(mode=" + n(ec.mode) + ", enabled=" + b(ec.enabled) + "),";
  s += "NS(level=" + n(ns.level) + ", enabled=" + b(ns.enabled) + "),";
  s += "AGC(mode=" + n(agc.mode) + ", enabled=" + b(agc.enabled) + "),";
  s += std::string("builtin_aec=") + b(builtin_aec) + ",";
  s += std::string("high_pass_filter=") + b(high_pass_filter) + ",";
  s += std::string("exp_agc=") + b(exp_agc) + ",";
  s += std::string("ext_filter_aec=") + b(ext_filter_aec) + ",";
  s += std::string("delay_agnostic_aec=") + b(delay_agnostic_aec) + ",";
  s += std::string("exp_ns=") + b(exp_ns) + ",";
  s += std::string("residual_echo_detector=") + b(residual_echo_detector);
  return s;
}

// Lists the fields by hand, and operator== is its negation. A field added to the record but not
// here would make two differing records compare equal.
bool VQEConfig::operator!=(const VQEConfig& o) const {
  return agc.mode != o.agc.mode || agc.enabled != o.agc.enabled || ec.mode != o.ec.mode ||
         ec.enabled != o.ec.enabled || ns.level != o.ns.level || ns.enabled != o.ns.enabled ||
         high_pass_filter != o.high_pass_filter || exp_agc != o.exp_agc ||
         ext_filter_aec != o.ext_filter_aec || delay_agnostic_aec != o.delay_agnostic_aec ||
         exp_ns != o.exp_ns || residual_echo_detector != o.residual_echo_detector ||
         builtin_aec != o.builtin_aec;
}

int VQEConfig::toWebRtcAgcMode(AgcMode mode) {
  switch (mode) {
    case kAnalog:
      return 0;  // adaptive analog
    case kDigital:
      return 1;  // adaptive digital
    case kFixed:
      return 2;  // fixed digital
  }
  // Reached only by a number outside the enumeration, for instance one cast from an outside
  // integer.
  return -1;
}

int VQEConfig::toWebRtcNsLevel(NsLevel level) {
  switch (level) {
    case kLow:
      return 0;
    case kModerate:
      return 1;
    case kHigh:
      return 2;
    case kVeryHigh:
      return 3;
    case kKrisp:
      // The kit's level has no number in the engine, so it leaves the switch and shares the -1 of
      // unknown values.
      break;
  }
  return -1;
}

}  // namespace VoE
}  // namespace gn
