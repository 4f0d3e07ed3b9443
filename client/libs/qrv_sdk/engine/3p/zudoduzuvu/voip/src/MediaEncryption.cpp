#include "voip/src/MediaEncryption.h"

#include <openssl/crypto.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "common/LoadedLibrary.h"
#include "common/Logger.h"
#include "voip/src/CryptoSuites.h"
#include "voip/vie/VoIPException.h"

namespace gn {

namespace {
// 16-byte master key and 14-byte master salt: what both AES-CM suites read.
// A shorter key would leave libsrtp reading unset bytes of the key buffer.
constexpr size_t kSuiteKeyLength = 30;
// The largest replay window libsrtp 2 accepts.
constexpr unsigned long kReplayWindow = 32767;

// libsrtp, with the NSS libraries its package is built on, is loaded when
// the first medium is protected, not at every start of a program that may
// never carry media. Its set-up (its crypto back end's self-tests among it)
// takes a tenth of a second or more and runs once, right after the load.
#define QRV_SRTP_FUNCTIONS(X)                     \
  X(srtp_init)                                    \
  X(srtp_create)                                  \
  X(srtp_dealloc)                                 \
  X(srtp_protect)                                 \
  X(srtp_protect_rtcp)                            \
  X(srtp_unprotect)                               \
  X(srtp_unprotect_rtcp)                          \
  X(srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32) \
  X(srtp_crypto_policy_set_rtp_default)

struct SrtpLibrary {
  bool loaded = false;
#define QRV_SRTP_POINTER(name) decltype(&::name) name = nullptr;
  QRV_SRTP_FUNCTIONS(QRV_SRTP_POINTER)
#undef QRV_SRTP_POINTER
};

SrtpLibrary loadSrtp() {
  SrtpLibrary lib;
#define QRV_SRTP_SLOT(name) Utils::LibrarySymbol{#name, reinterpret_cast<void**>(&lib.name)},
  const std::string failure = Utils::openLibrary(QRV_SRTP_SONAME, {QRV_SRTP_FUNCTIONS(QRV_SRTP_SLOT)});
#undef QRV_SRTP_SLOT
  if (!failure.empty()) {
    LOG_WRN("libsrtp is unavailable: %s", failure.c_str());
    return lib;
  }
  // A status other than 0 (a second set-up in the process among them) is
  // only logged: a session it leaves unusable fails in srtp_create.
  const srtp_err_status_t status = lib.srtp_init();
  LOG_EVT("libsrtp is initialized with status=%i", static_cast<int>(status));
  lib.loaded = true;
  return lib;
}

// The library, loaded by the first caller; unloaded never.
const SrtpLibrary& srtp() {
  static const SrtpLibrary lib = loadSrtp();
  return lib;
}
#undef QRV_SRTP_FUNCTIONS
}  // namespace

MediaEncryption::MediaEncryption(const CryptoSuites& local, const CryptoSuites& remote) {
  if (!srtp().loaded) throw VoIPException("Failed to init srtp session");
  try {
    setup(m_inbound, remote, false);
    setup(m_outbound, local, true);
  } catch (...) {
    release(m_inbound);
    release(m_outbound);
    throw;
  }
}

MediaEncryption::~MediaEncryption() {
  release(m_outbound);
  release(m_inbound);
}

void MediaEncryption::release(Direction& d) {
  if (d.created) srtp().srtp_dealloc(d.context);
  d.context = nullptr;
  d.created = false;
  OPENSSL_cleanse(d.keyBuffer, sizeof(d.keyBuffer));
}

void MediaEncryption::setup(Direction& d, const CryptoSuites& keys, bool outbound) {
  const std::vector<uint8_t> key = keys.firstKey();
  const int32_t suite = keys.firstSuite();
  if (key.size() != kSuiteKeyLength) throw VoIPException("wrong crypto key length");
  std::memcpy(d.keyBuffer, key.data(), key.size());

  const bool short32 = suite == CryptoSuites::CS_AES_CM_128_HMAC_SHA1_32;
  d.policy = srtp_policy_t{};
  if (short32) {
    srtp().srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&d.policy.rtp);
    srtp().srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&d.policy.rtcp);
  } else {
    // AES-CM 128 with HMAC-SHA1 80 is libsrtp's default policy.
    srtp().srtp_crypto_policy_set_rtp_default(&d.policy.rtp);
    srtp().srtp_crypto_policy_set_rtp_default(&d.policy.rtcp);
  }
  // The key itself never reaches the log.
  if (short32)
    LOG_DBG("Init media encription with CS_AES_CM_128_HMAC_SHA1_32 key [%s]", "***");
  else
    LOG_DBG("Init media encription with CS_AES_CM_128_HMAC_SHA1_80 key [%s]", "***");

  d.policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
  d.policy.ssrc.value = 0;
  d.policy.key = d.keyBuffer;
  d.policy.next = nullptr;
  d.policy.window_size = kReplayWindow;
  d.policy.allow_repeat_tx = 1;
  d.policy.keys = nullptr;
  d.policy.num_master_keys = 0;
  d.policy.enc_xtn_hdr = nullptr;
  d.policy.enc_xtn_hdr_count = 0;

  if (d.created) {
    srtp().srtp_dealloc(d.context);
    d.created = false;
  }
  if (srtp().srtp_create(&d.context, &d.policy) != srtp_err_status_ok) {
    d.context = nullptr;
    throw VoIPException("Failed to init srtp session");
  }
  d.created = true;
}

bool MediaEncryption::encrypt(const uint8_t* packet, size_t length, uint8_t* out, size_t& outLength, bool isRTCP) {
  if (length > INT_MAX - kMaxTrailer || outLength < length + kMaxTrailer) {
    LOG_FLT("MediaEncryption::encrypt - output buffer too small: %zu for a packet of %zu", outLength, length);
    return false;
  }
  std::lock_guard<std::mutex> guard(m_outbound.lock);
  std::memcpy(out, packet, length);
  int size = static_cast<int>(length);
  srtp_err_status_t status =
      isRTCP ? srtp().srtp_protect_rtcp(m_outbound.context, out, &size)
             : srtp().srtp_protect(m_outbound.context, out, &size);
  if (status != srtp_err_status_ok) {
    LOG_FLT("MediaEncryption::encrypt - %s failed: %i", isRTCP ? "srtp_protect_rtcp" : "srtp_protect",
            static_cast<int>(status));
    return false;
  }
  outLength = static_cast<size_t>(size);
  return true;
}

bool MediaEncryption::decrypt(const uint8_t* packet, size_t length, uint8_t* out, size_t& outLength, bool isRTCP) {
  if (length > INT_MAX || outLength < length) {
    LOG_FLT("MediaEncryption::decrypt - output buffer too small: %zu for a packet of %zu", outLength, length);
    return false;
  }
  std::lock_guard<std::mutex> guard(m_inbound.lock);
  std::memcpy(out, packet, length);
  int size = static_cast<int>(length);
  srtp_err_status_t status = isRTCP ? srtp().srtp_unprotect_rtcp(m_inbound.context, out, &size)
                                    : srtp().srtp_unprotect(m_inbound.context, out, &size);
  if (status == srtp_err_status_replay_fail) return false;
  if (status != srtp_err_status_ok) {
    LOG_FLT("MediaEncryption::decrypt - %s failed: %i (packet size: %i)",
            isRTCP ? "srtp_unprotect_rtcp" : "srtp_unprotect", static_cast<int>(status), static_cast<int>(length));
    return false;
  }
  outLength = static_cast<size_t>(size);
  return true;
}

}  // namespace gn
