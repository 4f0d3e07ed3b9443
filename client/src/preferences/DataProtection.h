// Protection of the secrets in the preferences file: AES-256-GCM under a
// random per-user key kept in an owner-only file in the data folder.
// A protected value is the marker followed by the Base64 form of the nonce,
// the ciphertext and the tag; the field's name is bound in as associated
// data, so a value moved to another field does not decrypt.
//
// Threads: one object per load or save, on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Controllers {

class DataProtection {
 public:
  // Opens a protected value. Chosen so that no plain token or password of an
  // older file can begin with it: a control character no field admits.
  static constexpr std::string_view kMarker = "\x01QRVP1:";

  // The key in defaultKeyFile(); one found at oldDefaultKeyFile() is moved
  // there first.
  DataProtection();
  // The key in keyFile; with oldKeyFile, a key found there while keyFile
  // does not exist is moved to keyFile first.
  explicit DataProtection(std::filesystem::path keyFile, std::filesystem::path oldKeyFile = {});

  // "QRV.key" in the data folder.
  static std::filesystem::path defaultKeyFile();
  // Where earlier versions kept it: next to the data folder.
  static std::filesystem::path oldDefaultKeyFile();
  static bool isProtected(std::string_view stored) { return stored.starts_with(kMarker); }

  // The protected form; makes the key on first use. Throws Exception when no
  // key can be read or made, so that nothing is ever written in the clear.
  std::string protect(std::string_view plain, std::string_view field);
  // The plain text, or nothing when the value cannot be opened (no key, a
  // key of another user or machine, damaged text). Never makes a key.
  std::optional<std::string> unprotect(std::string_view stored, std::string_view field);

 private:
  enum class KeyState { missing, damaged, unreadable, ready };
  KeyState loadKey();
  void moveOldKey();
  void createKey(bool replace);

  std::filesystem::path m_keyFile;
  std::filesystem::path m_oldKeyFile;
  std::array<uint8_t, 32> m_key{};
  bool m_haveKey = false;
};

}  // namespace Controllers
