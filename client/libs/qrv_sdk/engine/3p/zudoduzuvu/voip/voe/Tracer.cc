#include "voe/Tracer.h"

#include <atomic>

#include "common/Logger.h"
#include "voe/WebRtcSetup.h"

namespace gn {
namespace VoE {

namespace {

std::atomic<int32_t> g_level{3};

// The engine ends each message with a line feed and our logger adds its own,
// so the last character is left out.
void write(uint32_t level, absl::string_view message) {
  Log::Logger* logger = Log::published();
  if (!logger || !(logger->mask() & level)) return;
  int length = message.empty() ? 0 : static_cast<int>(message.size() - 1);
  Log::printf(level, __FILE__, __LINE__, "[WEBRTC] %.*s", length, message.data());
}

uint32_t levelFor(rtc::LoggingSeverity severity) {
  switch (severity) {
    case rtc::LS_WARNING:
      return Log::WRN;
    case rtc::LS_ERROR:
      return Log::FLT;
    default:
      return Log::EVT;
  }
}

}  // namespace

Tracer& Tracer::instance() {
  static Tracer tracer;
  return tracer;
}

void Tracer::setLevel(int32_t level) { g_level.store(level); }

int32_t Tracer::level() { return g_level.load(); }

rtc::LoggingSeverity Tracer::severityFor(int32_t level) {
  switch (level) {
    case 0:
      return rtc::LS_VERBOSE;
    case 2:
      return rtc::LS_WARNING;
    case 3:
      return rtc::LS_ERROR;
    default:
      return rtc::LS_NONE;
  }
}

void Tracer::attach(Tracer* sink) {
  initWebRtc();
  rtc::LogMessage::LogThreads(true);
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  rtc::LogMessage::SetLogToStderr(false);
  // The engine keeps its streams in a list threaded through the sinks: a
  // sink added twice would make that list a loop.
  rtc::LogMessage::RemoveLogToStream(sink);
  rtc::LogMessage::AddLogToStream(sink, severityFor(level()));
}

void Tracer::detach(Tracer* sink) { rtc::LogMessage::RemoveLogToStream(sink); }

void Tracer::OnLogMessage(const std::string& message) { write(Log::EVT, message); }

void Tracer::OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) {
  write(levelFor(severity), message);
}

void Tracer::OnLogMessage(const std::string& message, rtc::LoggingSeverity severity, const char*) {
  write(levelFor(severity), message);
}

void Tracer::OnLogMessage(absl::string_view message) { write(Log::EVT, message); }

void Tracer::OnLogMessage(absl::string_view message, rtc::LoggingSeverity severity) {
  write(levelFor(severity), message);
}

void Tracer::OnLogMessage(absl::string_view message, rtc::LoggingSeverity severity, const char*) {
  write(levelFor(severity), message);
}

}  // namespace VoE
}  // namespace gn
