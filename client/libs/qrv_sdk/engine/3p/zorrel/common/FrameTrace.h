// Where a video frame's time goes on its way through the program, for the
// camera-to-screen benchmark: with QRV_FRAME_TRACE naming a file, each stage
// a frame passes appends one line "<stage> <key> <a> <b> <us>" to it, us the
// monotonic clock in microseconds (the clock of the capture time stamps).
// Pictures are keyed by their capture time in milliseconds modulo 2^15 (the
// synthetic camera's stamp), packets by their RTP time stamp with the SSRC
// and size in a and b. Without the variable every call returns at once.
//
// Threading: any thread; lines are written whole under a lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Utils {

// Read once per process.
bool frameTraceOn();
void frameTrace(const char* stage, uint32_t key, uint32_t a = 0, uint32_t b = 0);
// An RTP packet, also protected (the header stays in the clear): key its
// time stamp, a its SSRC, b its size; "<stage>-last" for one with the
// marker bit (a frame's last). Nothing for what is too short for a header.
void frameTracePacket(const char* stage, const uint8_t* data, size_t length);
// A capture time in microseconds as the key of its picture.
inline uint32_t frameTraceStamp(int64_t captureUs) { return static_cast<uint32_t>(captureUs / 1000 % 32768); }

}  // namespace Utils
