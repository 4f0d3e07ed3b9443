/*
 * Seals and opens single preference values with a key read from a file. Both protect() and
 * unprotect() start at loadKey(), which keeps the key in the object after the first success and
 * calls moveOldKey() when the key file is absent. Only protect() goes on to createKey(), for a
 * missing or damaged key, and then loads again. The two agree on one layout, nonce, ciphertext,
 * tag, so a change to it in one must be made in the other.
 */
#include "preferences/DataProtection.h"

#include <fcntl.h>
#include <stdio.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "common/Files.h"
#include "common/Logger.h"
#include "ncrypt/Base64.h"
#include "platform/PlatformLinux.h"

namespace fs = std::filesystem;

namespace Controllers {

namespace {

// The IV length OpenSSL assumes for GCM, which is why no call below sets it.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

}  // namespace

DataProtection::DataProtection() : DataProtection(defaultKeyFile(), oldDefaultKeyFile()) {}

DataProtection::DataProtection(fs::path keyFile, fs::path oldKeyFile)
    : m_keyFile(std::move(keyFile)), m_oldKeyFile(std::move(oldKeyFile)) {}

fs::path DataProtection::defaultKeyFile() { return PlatformLinux::getAppDataFolder() / "QRV.key"; }

fs::path DataProtection::oldDefaultKeyFile() {
  return PlatformLinux::getAppDataFolder().parent_path() / "QRV.key";
}

void DataProtection::moveOldKey() {
  // The default for an explicit key file: there is no older place to look in.
  if (m_oldKeyFile.empty()) return;
  struct stat st {};
  // lstat() does not follow a symbolic link, so only a regular file itself is moved.
  if (::lstat(m_oldKeyFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::error_code ec;
  if (!fs::exists(m_keyFile.parent_path(), ec)) {
    fs::create_directories(m_keyFile.parent_path(), ec);
    ::chmod(m_keyFile.parent_path().c_str(), 0700);
  }
  // Never over a key that is already in place: that one wins and the old
  // file stays where it is.
  int moved = ::renameat2(AT_FDCWD, m_oldKeyFile.c_str(), AT_FDCWD, m_keyFile.c_str(), RENAME_NOREPLACE);
  // The file system or the kernel may not know RENAME_NOREPLACE. link() also fails with EEXIST
  // when the target exists, so the fallback never overwrites a key either.
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    moved = ::link(m_oldKeyFile.c_str(), m_keyFile.c_str());
    if (moved == 0) ::unlink(m_oldKeyFile.c_str());
  }
  if (moved == 0)
    LOG_EVT("[preferences] key file moved to %s", m_keyFile.c_str());
  else if (errno != EEXIST)
    LOG_WRN("[preferences] cannot move the key file %s to %s: %s", m_oldKeyFile.c_str(), m_keyFile.c_str(),
            std::strerror(errno));
}

DataProtection::KeyState DataProtection::loadKey() {
  if (m_haveKey) return KeyState::ready;
  // Only a file that does not exist starts the move; any other access error leaves the old key
  // alone.
  if (::access(m_keyFile.c_str(), F_OK) != 0 && errno == ENOENT) moveOldKey();
  // A symbolic link in the key's place makes open() fail, which counts as unreadable and not as
  // missing.
  const int fd = ::open(m_keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? KeyState::missing : KeyState::unreadable;
  struct stat st {};
  // Stays damaged unless a regular file of exactly 32 bytes is read in full; one of 31 bytes is
  // damaged. A short read may leave bytes in m_key, but m_haveKey stays false.
  KeyState state = KeyState::damaged;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size == static_cast<off_t>(m_key.size()) &&
      ::read(fd, m_key.data(), m_key.size()) == static_cast<ssize_t>(m_key.size())) {
    m_haveKey = true;
    state = KeyState::ready;
  }
  ::close(fd);
  return state;
}

// With replace the new key overwrites the file in place; without it an existing file wins.
void DataProtection::createKey(bool replace) {
  std::error_code ec;
  fs::create_directories(m_keyFile.parent_path(), ec);
  std::array<uint8_t, 32> key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    Exception::raise("no random bytes for the preferences key");
  // Written whole under a temporary name and then linked (or, for a damaged
  // key, renamed) into place, so no reader ever sees half a key and two
  // first saves cannot end with different keys.
  std::string temp = m_keyFile.string() + ".XXXXXX";
  // Fills in the X's within temp itself, so the later calls use the real name. Being in the key's
  // own folder, the file can be linked or renamed without crossing file systems.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) Exception::raisef("cannot create %s: %s", temp.c_str(), std::strerror(errno));
  ::fchmod(fd, 0600);
  // Synced before it gets its final name, so that a crash does not leave that name on a file
  // without its content.
  const bool written = Utils::writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  int placed = -1;
  if (written) {
    placed = replace ? ::rename(temp.c_str(), m_keyFile.c_str())
                     : ::link(temp.c_str(), m_keyFile.c_str());
  }
  // Kept before unlink(), which may change errno. After a rename the temporary name is already
  // gone and that unlink() simply fails.
  const int err = errno;
  ::unlink(temp.c_str());
  if (placed != 0 && !(written && err == EEXIST))
    Exception::raisef("cannot write %s: %s", m_keyFile.c_str(), std::strerror(err));
  if (placed == 0) {
    m_key = key;
    m_haveKey = true;
  }
  // EEXIST: another process made the key first; its key is loaded below.
}

std::string DataProtection::protect(std::string_view plain, std::string_view field) {
  KeyState state = loadKey();
  // An unreadable key is not replaced: that would lose every value sealed with it, so protect()
  // throws instead.
  if (state == KeyState::missing || state == KeyState::damaged) {
    if (state == KeyState::damaged)
      LOG_WRN("[preferences] damaged key file %s replaced; older protected values are lost",
              m_keyFile.c_str());
    createKey(state == KeyState::damaged);
    // Returns at once if this object's key was placed; otherwise it reads the key the other
    // process made.
    state = loadKey();
  }
  if (state != KeyState::ready)
    Exception::raisef("the preferences key %s cannot be read", m_keyFile.c_str());

  // Ten plain bytes take 12 + 10 + 16 = 38, as GCM does not pad.
  std::vector<uint8_t> sealed(kNonceSize + plain.size() + kTagSize);
  uint8_t* nonce = sealed.data();
  uint8_t* body = nonce + kNonceSize;
  uint8_t* tag = body + plain.size();
  // Fresh for every value: GCM loses its protection when a nonce repeats under one key. Equal
  // texts therefore give different results.
  if (RAND_bytes(nonce, kNonceSize) != 1) Exception::raise("no random bytes for a nonce");
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The update without an output buffer feeds the field's name in as associated data. The tag
  // exists only after the final step, so it is fetched last.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, m_key.data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(field.data()),
                        static_cast<int>(field.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), body, &len, reinterpret_cast<const uint8_t*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), body + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
  if (!ok) Exception::raise("encryption of a preferences value failed");

  std::string out(kMarker);
  const size_t prefix = out.size();
  out.resize(prefix + NCrypt::Base64::encodedSize(sealed.size()));
  // The first resize makes room for the encoder; this one cuts the string to the length actually
  // written.
  out.resize(prefix + NCrypt::Base64::encode(sealed.data(), sealed.size(), out.data() + prefix, true));
  return out;
}

std::optional<std::string> DataProtection::unprotect(std::string_view stored,
                                                     std::string_view field) {
  // A value without the marker gives nothing, not its own text, and does not touch the key file.
  if (!isProtected(stored) || loadKey() != KeyState::ready) return std::nullopt;
  const std::string_view text = stored.substr(kMarker.size());
  std::vector<uint8_t> sealed(NCrypt::Base64::decodedSize(text.size()));
  try {
    sealed.resize(NCrypt::Base64::decode(text.data(), text.size(), sealed.data()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Must come before the subtraction, which is unsigned and would wrap for 27 bytes. Exactly 28 is
  // a sealed empty value.
  if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
  const size_t bodySize = sealed.size() - kNonceSize - kTagSize;
  uint8_t* nonce = sealed.data();
  uint8_t* body = nonce + kNonceSize;
  uint8_t* tag = body + bodySize;
  std::string plain(bodySize, '\0');
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The tag must be set before the final step, which checks it. Until that succeeds the text in
  // plain is unverified, so a failure discards it.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, m_key.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(field.data()),
                        static_cast<int>(field.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &len, body,
                        static_cast<int>(bodySize)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + len, &len) == 1;
  if (!ok) return std::nullopt;
  return plain;
}

}  // namespace Controllers
