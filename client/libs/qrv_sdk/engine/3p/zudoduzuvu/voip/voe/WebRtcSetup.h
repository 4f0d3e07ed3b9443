// One-time set-up of the media engine, run before any engine object is made:
// the field trials (from a text that lives for the whole process, as the
// engine keeps a pointer to it) and the engine's own standard-error output,
// which stays off until our log sink is attached.
//
// Thread-safe; every call after the first does nothing.
#pragma once

namespace gn {
namespace VoE {

void initWebRtc();

// The field-trial text handed to the engine; static storage.
const char* webRtcFieldTrials();

}  // namespace VoE
}  // namespace gn
