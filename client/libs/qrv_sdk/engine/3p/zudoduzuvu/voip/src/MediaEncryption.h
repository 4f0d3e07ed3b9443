// SRTP and SRTCP protection of one medium through libsrtp 2: an outbound
// direction keyed with the local key, an inbound one keyed with the far
// side's key.
//
// Threads: encrypt runs on the media sending threads and decrypt on the
// receiving ones. Each direction has its own lock (a libsrtp context is not
// safe for concurrent use), so sending never waits for receiving. Held by
// shared pointers (engine and transport); destroyed after its last user.
// libsrtp itself is loaded and initialised by the first one made; its
// types come from its header alone.
#pragma once

#include <srtp2/srtp.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace gn {

class CryptoSuites;

class MediaEncryption {
 public:
  // Room a caller of encrypt must leave after the packet.
  static constexpr size_t kMaxTrailer = SRTP_MAX_TRAILER_LEN;

  // Inbound from the remote set first, then outbound from the local set
  // (each set's first entry). Throws VoIPException "wrong crypto key length"
  // or "Failed to init srtp session" (also when libsrtp cannot be loaded);
  // nothing is left half-built.
  MediaEncryption(const CryptoSuites& local, const CryptoSuites& remote);
  virtual ~MediaEncryption();
  MediaEncryption(const MediaEncryption&) = delete;
  MediaEncryption& operator=(const MediaEncryption&) = delete;

  // Copies the packet into out and protects it there. outLength is out's
  // capacity on entry (at least length + kMaxTrailer) and the protected
  // length on return. False (logged at FLT) on failure.
  bool encrypt(const uint8_t* packet, size_t length, uint8_t* out, size_t& outLength, bool isRTCP);
  // Copies and unprotects; outLength is out's capacity on entry (at least
  // length). A replayed packet gives false without a log line.
  bool decrypt(const uint8_t* packet, size_t length, uint8_t* out, size_t& outLength, bool isRTCP);

 private:
  struct Direction {
    srtp_t context = nullptr;
    srtp_policy_t policy{};
    uint8_t keyBuffer[64]{};
    std::mutex lock;
    bool created = false;
  };

  static void setup(Direction& d, const CryptoSuites& keys, bool outbound);
  static void release(Direction& d);

  Direction m_outbound;
  Direction m_inbound;
};

}  // namespace gn
