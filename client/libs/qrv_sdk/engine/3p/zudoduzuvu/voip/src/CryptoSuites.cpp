#include "voip/src/CryptoSuites.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "common/Logger.h"
#include "common/NetText.h"
#include "ncrypt/Base64.h"
#include "voip/vie/VoIPException.h"

namespace gn {

namespace {

constexpr size_t kGeneratedKeyLength = 30;
constexpr const char kInline[] = "inline:";

std::vector<uint8_t> randomKey() {
  std::vector<uint8_t> key(kGeneratedKeyLength);
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    throw VoIPException("Failed to generate crypto key");
  return key;
}

std::vector<uint8_t> decodeBase64(const std::string& text) {
  std::vector<uint8_t> out(NCrypt::Base64::decodedSize(text.size()));
  out.resize(NCrypt::Base64::decode(text.data(), text.size(), out.data()));
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

CryptoSuites::CryptoSuites(bool generate) {
  if (!generate) return;
  m_entries.push_back({2, CS_AES_CM_128_HMAC_SHA1_80, randomKey()});
  m_entries.push_back({3, CS_AES_CM_128_HMAC_SHA1_32, randomKey()});
}

CryptoSuites::CryptoSuites(const std::vector<std::string>& attributeLines) {
  for (const std::string& line : attributeLines) {
    if (line.rfind("crypto:", 0) != 0) continue;
    try {
      parseLine(line.substr(7));
    } catch (const std::exception& e) {
      LOG_FLT("Crypto suite parsing error: %s", e.what());
    }
  }
}

CryptoSuites::CryptoSuites(const std::string& keyText, int32_t suite) {
  m_entries.push_back({suite + 1, suite, decodeBase64(keyText)});
}

void CryptoSuites::parseLine(const std::string& line) {
  size_t begin = 0;
  size_t end = line.size();
  while (begin < end && isBlank(line[begin])) ++begin;
  while (end > begin && isBlank(line[end - 1])) --end;
  const std::string rest = line.substr(begin, end - begin);

  // Tag and suite name may be apart by a run of spaces; the key parameter is
  // everything after the single space that ends the name.
  size_t tagEnd = rest.find(' ');
  size_t nameBegin = tagEnd == std::string::npos ? std::string::npos : rest.find_first_not_of(' ', tagEnd);
  size_t nameEnd = nameBegin == std::string::npos ? std::string::npos : rest.find(' ', nameBegin);
  if (nameEnd == std::string::npos) throw std::runtime_error("malformed crypto format [" + maskKeys(rest) + "]");
  const std::string tagText = rest.substr(0, tagEnd);
  const std::string name = rest.substr(nameBegin, nameEnd - nameBegin);
  const std::string param = rest.substr(nameEnd + 1);

  if (param.rfind(kInline, 0) != 0) throw std::runtime_error("malformed crypto key format [" + maskKeys(param) + "]");
  const std::string keyText = param.substr(sizeof(kInline) - 1);

  int32_t suite = 0;
  for (int32_t s = CS_AES_CM_128_HMAC_SHA1_80; s <= CS_SSL_CRT_CNAME; ++s)
    if (name == suiteName(s)) suite = s;
  if (suite == 0) throw std::runtime_error("unsupported crypto suite [" + name + "]");

  Entry entry;
  entry.suite = suite;
  if (suite == CS_SSL_CRT_SHA1) {
    entry.key.resize(keyText.size() / 2);
    entry.key.resize(Utils::hex2bin(keyText.data(), static_cast<uint32_t>(keyText.size()), entry.key.data()));
  } else if (suite == CS_SSL_CRT_CNAME) {
    entry.key.assign(keyText.begin(), keyText.end());
  } else {
    entry.key = decodeBase64(keyText);
  }
  // Digits only, as the tag is a small decimal number; anything else is the
  // line's error rather than a silently wrong tag.
  if (tagText.empty() || tagText.size() > 9 || tagText.find_first_not_of("0123456789") != std::string::npos)
    throw std::runtime_error("malformed crypto tag [" + tagText + "]");
  entry.tag = std::stoi(tagText);
  m_entries.push_back(std::move(entry));
}

void CryptoSuites::negotiate(const CryptoSuites& remote) {
  for (const Entry& r : remote.m_entries)
    for (const Entry& l : m_entries)
      if (l.suite == r.suite) {
        Entry kept = l;
        m_entries.assign(1, std::move(kept));
        return;
      }
  throw VoIPException("Crypto suites negotiation failure");
}

std::string CryptoSuites::toSDP() const {
  std::string out;
  for (const Entry& e : m_entries) {
    std::string key(NCrypt::Base64::encodedSize(e.key.size()), '\0');
    key.resize(NCrypt::Base64::encode(e.key.data(), e.key.size(), key.data(), false));
    out += "a=crypto:" + std::to_string(e.tag) + " " + suiteName(e.suite) + " " + kInline + key + "\n";
  }
  return out;
}

std::vector<uint8_t> CryptoSuites::firstKey() const {
  return m_entries.empty() ? std::vector<uint8_t>() : m_entries.front().key;
}

int32_t CryptoSuites::firstSuite() const { return m_entries.empty() ? 0 : m_entries.front().suite; }

std::optional<std::vector<uint8_t>> CryptoSuites::keyOf(int32_t suite) const {
  for (const Entry& e : m_entries)
    if (e.suite == suite) return e.key;
  return std::nullopt;
}

const char* CryptoSuites::suiteName(int32_t suite) {
  switch (suite) {
    case CS_AES_CM_128_HMAC_SHA1_80: return "AES_CM_128_HMAC_SHA1_80";
    case CS_AES_CM_128_HMAC_SHA1_32: return "AES_CM_128_HMAC_SHA1_32";
    case CS_SSL_CRT_SHA1: return "SSL_CRT_SHA1";
    case CS_SSL_CRT_CNAME: return "SSL_CRT_CNAME";
    default: return "UNKNOWN";
  }
}

std::string CryptoSuites::maskKeys(const std::string& text) {
  size_t at = text.find(kInline);
  if (at == std::string::npos) return text;
  return text.substr(0, at + sizeof(kInline) - 1) + "***";
}

}  // namespace gn
