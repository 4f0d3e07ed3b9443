// The quality record of one received RTP stream: counts a measuring period's
// packets, estimates loss and interarrival jitter, and closes the period into
// a one-line JSON report.
//
// A plain record with free functions. It owns copies of its texts and is
// freed with rtpQualityFree. It has no lock: its owner (the voice channel's
// receive path and its stop) never runs two of these on one record at once.
//
// Times are never read from the system clock: a millisecond tick t maps to
// the wall clock as baseSeconds + (t - baseTick) / 1000 seconds.
#pragma once

#include <cstddef>
#include <cstdint>

struct RtpQualityRecord {
  char* key;
  int64_t baseSeconds;
  uint32_t baseTick;
  char* cp;
  char* dir;
  char* eqp;
  char* from;
  char* to;
  char* fmt;
  uint32_t reportNumber;

  // The period block: reset all at once when a period starts over.
  int64_t periodStartSeconds;
  int64_t periodStartMicros;
  uint32_t ssrc;
  uint32_t packetCount;
  double jitter;       // seconds
  double maxDiff;      // seconds
  double meanDiff;     // seconds
  uint16_t lastSeq;
  uint16_t firstSeq;
  uint32_t lastTimestamp;
  uint32_t firstTimestamp;
  uint32_t firstTick;
  uint32_t lastTick;
  double lastArrival;  // wall-clock seconds
  double diffSum;      // seconds

  // The report fields, filled by rtpQualityClose.
  int64_t startSeconds;
  int64_t startMicros;
  int64_t stopSeconds;
  int64_t stopMicros;
  uint32_t closedSsrc;
  uint32_t rxCount;
  uint32_t rxLost;
  double lossFraction;
  double jitterMs;
  double maxMs;
  double meanMs;

  int32_t interval;   // seconds; 0: no time limit
  int32_t clockRate;  // Hz
};

// A zeroed record with interval 0 and clock rate 8000.
RtpQualityRecord* rtpQualityCreate();

// The key is the text before its first '-'; the number after it, plus
// offsetMs / 1000, gives the wall-clock seconds at tick `now`.
void rtpQualitySetKey(RtpQualityRecord* record, const char* text, uint32_t offsetMs, uint32_t now);

// Replaces the text in `slot` by a copy of `text` (null leaves it empty).
void rtpQualitySetText(char** slot, const char* text);

// Accounts one received packet (its bytes come from the network: anything
// short or not RTP version 2 is ignored). When `closed` is given it is set to
// 1 if this packet closed a period that must now be reported, else 0.
void rtpQualityOnPacket(RtpQualityRecord* record, uint32_t now, const uint8_t* data, size_t size,
                        int* closed = nullptr);

// Closes the current period into the report fields.
void rtpQualityClose(RtpQualityRecord* record, uint32_t now);

// Writes the report's JSON (at most `size` bytes, terminated); returns what
// snprintf returned.
int rtpQualityFormat(const RtpQualityRecord* record, char* buffer, size_t size);

// Copies `src` into a 256-byte `dst`, a backslash before each double quote;
// a quote that does not fit whole is dropped with its backslash.
void rtpQualityEscape(const char* src, char* dst);

void rtpQualityFree(RtpQualityRecord* record);
