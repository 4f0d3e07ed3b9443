// The bridge from the media engine's logging into ours: one process-wide sink
// that writes the engine's messages as "[WEBRTC] <text>" lines. The trace
// level (initially 3) picks how much gets through and takes effect at the
// next attach.
//
// Threads: the engine calls the sink from any of its threads; setLevel,
// attach and detach may be called from any thread (the engine serialises its
// list of sinks).
#pragma once

#include <cstdint>
#include <string>

#include "rtc_base/logging.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

class Tracer : public rtc::LogSink {
 public:
  // The process's sink.
  static Tracer& instance();

  // 0 all messages, 2 warnings and errors, 3 errors only; any other level
  // (1, 4, ...) lets nothing through.
  static void setLevel(int32_t level);
  static int32_t level();
  // Minimum engine severity for a trace level (rtc::LS_NONE for "nothing").
  static rtc::LoggingSeverity severityFor(int32_t level);

  // Adds the sink to the engine's log streams at the stored level and turns
  // the engine's thread-id prefix on and its standard-error copy off.
  static void attach(Tracer* sink);
  static void detach(Tracer* sink);

  void OnLogMessage(const std::string& message) override;
  void OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) override;
  // The tag is dropped (the engine's default would prefix it).
  void OnLogMessage(const std::string& message, rtc::LoggingSeverity severity,
                    const char* tag) override;
  // The engine may call the string_view forms; they go the same way.
  void OnLogMessage(absl::string_view message) override;
  void OnLogMessage(absl::string_view message, rtc::LoggingSeverity severity) override;
  void OnLogMessage(absl::string_view message, rtc::LoggingSeverity severity,
                    const char* tag) override;
};

}  // namespace VoE
}  // namespace gn
