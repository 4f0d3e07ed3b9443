#include "ncrypt/NTLM4HTTPLoader.h"

#include <strings.h>

#include <vector>

#include "common/Logger.h"
#include "ncrypt/Base64.h"

namespace Auth {

namespace {

void appendNTLMHeader(std::string& out, const std::string& message) {
  std::string encoded(NCrypt::Base64::encodedSize(message.size()), '\0');
  encoded.resize(NCrypt::Base64::encode(message.data(), message.size(), encoded.data(), true));
  out += "Authorization: NTLM ";
  out += encoded;
  out += "\r\n";
}

bool isAuthenticateHeader(Utils::StrRef name) {
  static constexpr char kName[] = "WWW-Authenticate";
  return name.length() == sizeof kName - 1 &&
         strncasecmp(name.data(), kName, sizeof kName - 1) == 0;
}

}  // namespace

NTLM4HTTPLoader::NTLM4HTTPLoader(std::string user, std::string password)
    : m_client(std::move(user), std::move(password)) {}

bool NTLM4HTTPLoader::writeRequestHead(std::string&, int64_t& contentLength) {
  // The body goes only with TYPE3; this request announces none.
  if (m_state == SendType1) contentLength = 0;
  return false;
}

bool NTLM4HTTPLoader::addRequestHeaders(std::string& out) {
  if (m_state == SendType1) {
    LOG_DBG("HTTPLoader [%p] add NTLM TYPE1 message to header", static_cast<void*>(m_loader));
    appendNTLMHeader(out, NTLMClient::negotiateMessage());
    // No Connection header: the handshake needs the connection kept open.
    out += "\r\n";
    return true;
  }
  if (m_state != SendType3) return false;
  std::vector<uint8_t> type2(NCrypt::Base64::decodedSize(m_type2.size()));
  type2.resize(NCrypt::Base64::decode(m_type2.data(), m_type2.size(), type2.data()));
  const NTLMChallenge challenge = NTLMClient::parseChallenge(type2.data(), type2.size());
  appendNTLMHeader(out, m_client.authenticateMessage(challenge));
  QRV_LOG(Log::IO2, "HTTPLoader [%p] add NTLM TYPE3 message to header",
          static_cast<void*>(m_loader));
  m_state = Done;
  return false;
}

void NTLM4HTTPLoader::onResponseStatus(Utils::StrRef, uint32_t status, Utils::StrRef) {
  if (m_state != SendType1 || status != 401) return;
  QRV_LOG(Log::IO2, "HTTPLoader [%p] looking for NTLM TYPE2 message in header",
          static_cast<void*>(m_loader));
  m_type2.clear();
  m_state = LookForType2;
}

void NTLM4HTTPLoader::onResponseHeader(Utils::StrRef name, Utils::StrRef value) {
  if (m_state != LookForType2 || !isAuthenticateHeader(name)) return;
  static constexpr char kScheme[] = "NTLM ";
  if (value.length() < sizeof kScheme - 1 || value.view().substr(0, sizeof kScheme - 1) != kScheme)
    return;
  m_type2.assign(value.data() + sizeof kScheme - 1, value.length() - (sizeof kScheme - 1));
}

bool NTLM4HTTPLoader::onResponseHeaderDone() {
  if (m_state != LookForType2 || m_type2.empty()) return true;
  QRV_LOG(Log::IO2, "HTTPLoader [%p] NTLM TYPE2 message is [%s]", static_cast<void*>(m_loader),
          m_type2.c_str());
  m_state = SendType3;
  restartLoader(false);
  return false;
}

void NTLM4HTTPLoader::onRedirect() { m_state = SendType1; }

}  // namespace Auth
