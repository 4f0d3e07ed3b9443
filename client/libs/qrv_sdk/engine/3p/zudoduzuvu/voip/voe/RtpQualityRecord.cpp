/*
 * Turns the headers of received RTP packets into loss and jitter figures, one measuring period at
 * a time. rtpQualityOnPacket adds each packet to the period block and, when its caller passes
 * `closed`, ends the period on a new source, a timestamp jump or the time limit. rtpQualityClose
 * then works out the report fields, which stay valid after the period block is reset, so the
 * caller can still print them with rtpQualityFormat. rtpQualitySetKey sets the base that turns
 * ticks into wall-clock time.
 */
#include "voe/RtpQualityRecord.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kEscapedSize = 256;
// In timestamp units: about 65.5 seconds at 8000 Hz.
constexpr uint32_t kTimestampJump = 0x7FFFF;

void wallClock(const RtpQualityRecord* r, uint32_t tick, int64_t* seconds, int64_t* micros) {
  // Unsigned, so a tick counter that wrapped still gives the right distance: base 4294967000 and
  // tick 1500 are 1796 ms apart, which adds 1 second and 796000 microseconds.
  const uint32_t elapsed = tick - r->baseTick;
  *seconds = r->baseSeconds + elapsed / 1000;
  *micros = static_cast<int64_t>(elapsed % 1000) * 1000;
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Leaves the report fields, the key and the settings alone. A packet count of 0 makes the next
// packet the first of its period.
void resetPeriod(RtpQualityRecord* r) {
  r->periodStartSeconds = 0;
  r->periodStartMicros = 0;
  r->ssrc = 0;
  r->packetCount = 0;
  r->jitter = 0;
  r->maxDiff = 0;
  r->meanDiff = 0;
  r->lastSeq = 0;
  r->firstSeq = 0;
  r->lastTimestamp = 0;
  r->firstTimestamp = 0;
  r->firstTick = 0;
  r->lastTick = 0;
  r->lastArrival = 0;
  r->diffSum = 0;
}

// Reads a signed 32-bit decimal the way the session text carries it:
// leading white space and a sign allowed, stops at the first non-digit.
int32_t readInt32(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = (*s++ == '-');
  // Unsigned, so that too many digits wrap instead of overflowing a signed integer.
  uint32_t value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) value = value * 10 + static_cast<uint32_t>(*s - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// "%d.%04d" of a non-negative value: integer part and four truncated decimals.
int whole(double v) { return static_cast<int>(v); }
// 12.34567 becomes 123456 and then 3456. The 64-bit step holds products beyond the range of int.
int decimals(double v) { return static_cast<int>(static_cast<int64_t>(v * 10000) % 10000); }

const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

RtpQualityRecord* rtpQualityCreate() {
  // Zeroing leaves the text pointers null, so the setters and rtpQualityFree can pass them to free
  // before a text was ever set.
  auto* r = static_cast<RtpQualityRecord*>(std::calloc(1, sizeof(RtpQualityRecord)));
  if (!r) return nullptr;
  r->interval = 0;
  r->clockRate = 8000;
  return r;
}

// "abc-1700000000" with an offset of 2500 ms gives the key "abc" and 1700000002 base seconds.
// Without a dash the whole text is the key and the base is the offset's seconds alone. `text` must
// not point into the old key, which is freed before the copy is made.
void rtpQualitySetKey(RtpQualityRecord* r, const char* text, uint32_t offsetMs, uint32_t now) {
  const char* s = text ? text : "";
  const char* dash = std::strchr(s, '-');
  std::free(r->key);
  r->key = dash ? strndup(s, static_cast<size_t>(dash - s)) : strdup(s);
  r->baseSeconds = static_cast<int64_t>(offsetMs / 1000);
  if (dash) r->baseSeconds += static_cast<int64_t>(readInt32(dash + 1));
  r->baseTick = now;
}

void rtpQualitySetText(char** slot, const char* text) {
  std::free(*slot);
  *slot = text ? strdup(text) : nullptr;
}

void rtpQualityOnPacket(RtpQualityRecord* r, uint32_t now, const uint8_t* data, size_t size, int* closed) {
  int64_t seconds = 0;
  int64_t micros = 0;
  wallClock(r, now, &seconds, &micros);
  const double arrival = static_cast<double>(seconds) + static_cast<double>(micros) / 1000000.0;
  if (closed) *closed = 0;

  if (!data || size < 12) return;
  const uint32_t word0 = be32(data);
  if ((word0 >> 30) != 2) return;
  const auto seq = static_cast<uint16_t>(word0 & 0xFFFF);
  const uint32_t timestamp = be32(data + 4);
  const uint32_t ssrc = be32(data + 8);

  if (closed && r->packetCount > 0) {
    // The distance in either direction: a late packet 160 units back counts as 160, not as a huge
    // unsigned step.
    const uint32_t step = timestamp > r->lastTimestamp ? timestamp - r->lastTimestamp : r->lastTimestamp - timestamp;
    if (ssrc != r->ssrc || step > kTimestampJump) {
      // A new source or a jump in its clock: the old period ends here; one
      // of 10 packets or fewer is too short to be worth a report.
      if (r->packetCount > 10) {
        *closed = 1;
        rtpQualityClose(r, now);
      }
      resetPeriod(r);
    }
    // Measured between packets already counted, so the packet that finds the limit reached opens
    // the next period. Without `closed` this is skipped, and a period runs on until the caller
    // closes it.
    if (r->interval > 0 && *closed == 0 &&
        r->lastTick - r->firstTick >= static_cast<uint32_t>(r->interval) * 1000u) {
      *closed = 1;
      rtpQualityClose(r, now);
      resetPeriod(r);
    }
  }

  ++r->packetCount;
  if (r->packetCount == 1) {
    r->periodStartSeconds = seconds;
    r->periodStartMicros = micros;
    r->firstTimestamp = timestamp;
    r->firstSeq = seq;
    r->ssrc = ssrc;
    r->firstTick = now;
  } else {
    const double rate = static_cast<double>(r->clockRate);
    // How much the arrival gap differs from the timestamp gap. At 8000 Hz, 160 units are 20 ms; a
    // packet arriving 25 ms after the last gives 0.005, which lifts a jitter of 0 to 0.0003125
    // seconds. Converting before subtracting lets an older timestamp give a negative gap.
    double d = (arrival - r->lastArrival) -
               (static_cast<double>(timestamp) / rate - static_cast<double>(r->lastTimestamp) / rate);
    if (d < 0) d = -d;
    r->diffSum += d;
    r->jitter += (d - r->jitter) * 0.0625;
    // The first packet has no predecessor, so n packets give n - 1 differences.
    r->meanDiff = r->diffSum / static_cast<double>(r->packetCount - 1);
    if (d > r->maxDiff) r->maxDiff = d;
  }
  r->lastArrival = arrival;
  r->lastTimestamp = timestamp;
  r->lastSeq = seq;
  r->lastTick = now;
}

void rtpQualityClose(RtpQualityRecord* r, uint32_t now) {
  r->startSeconds = r->periodStartSeconds;
  r->startMicros = r->periodStartMicros;
  wallClock(r, now, &r->stopSeconds, &r->stopMicros);
  r->closedSsrc = r->ssrc;
  r->rxCount = r->packetCount;
  // The 16-bit cast carries the count over a sequence wrap: first 65530 and last 5 give 12
  // expected. With 10 received, 2 are lost; duplicates can push the received count past the
  // expected one, and the loss then stays 0.
  const auto expected = static_cast<uint16_t>(r->lastSeq - r->firstSeq + 1);
  r->rxLost = r->rxCount < expected ? expected - r->rxCount : 0;
  // 65,535 ahead wraps the 16-bit count to 0: nothing can be said of loss.
  r->lossFraction = expected ? static_cast<double>(r->rxLost) / expected : 0.0;
  r->jitterMs = r->jitter * 1000;
  r->maxMs = r->maxDiff * 1000;
  r->meanMs = r->meanDiff * 1000;
  ++r->reportNumber;
}

void rtpQualityEscape(const char* src, char* dst) {
  size_t out = 0;
  const size_t limit = kEscapedSize - 1;
  for (const char* s = src ? src : ""; *s && out < limit; ++s) {
    if (*s == '"') {
      if (out + 2 > limit) break;
      dst[out++] = '\\';
    }
    dst[out++] = *s;
  }
  dst[out] = '\0';
}

int rtpQualityFormat(const RtpQualityRecord* r, char* buffer, size_t size) {
  char from[kEscapedSize];
  char to[kEscapedSize];
  rtpQualityEscape(r->from, from);
  rtpQualityEscape(r->to, to);
  // A result of `size` or more means that the text was cut short.
  return std::snprintf(
      buffer, size,
      "{\"key\":\"%s\", \"cp\":\"%s\", \"dir\":\"%s\", \"eqp\":\"%s\", \"from\":\"%s\", \"to\":\"%s\", "
      "\"fmt\":\"%s\", \"seqnum\":\"%u\", \"start\":\"%" PRId64 ".%" PRId64 "\", \"stop\":\"%" PRId64
      ".%" PRId64 "\", \"rx_count\":\"%u\", \"rx_lost\":\"%u\", \"rx_plost\":\"%d.%04d\", "
      "\"rx_jitter\":\"%d.%04d\", \"rx_jitter_max\":\"%d.%04d\", \"rx_jitter_avg\":\"%d.%04d\"}",
      orEmpty(r->key), orEmpty(r->cp), orEmpty(r->dir), orEmpty(r->eqp), from, to, orEmpty(r->fmt), r->reportNumber,
      r->startSeconds, r->startMicros, r->stopSeconds, r->stopMicros, r->rxCount, r->rxLost, whole(r->lossFraction),
      decimals(r->lossFraction), whole(r->jitterMs), decimals(r->jitterMs), whole(r->maxMs), decimals(r->maxMs),
      whole(r->meanMs), decimals(r->meanMs));
}

void rtpQualityFree(RtpQualityRecord* r) {
  if (!r) return;
  std::free(r->key);
  std::free(r->cp);
  std::free(r->dir);
  std::free(r->eqp);
  std::free(r->from);
  std::free(r->to);
  std::free(r->fmt);
  std::free(r);
}
