// Automatic authentication for the HTTP loader: sends nothing at first, reads
// the schemes a 401 offers, and replaces itself with the Basic or the NTLM
// plug-in (NTLM preferred), which sends the request again on a new
// connection. Basic credentials are only ever sent over TLS.
//
// Threads: runs on its loader's event loop only.
#pragma once

#include <cstdint>
#include <string>

#include "common/HTTPLoader.h"

namespace Auth {

class AutoHTTP : public ASIO::HTTPLoader::Plugin {
 public:
  enum Method : uint32_t { MethodNone = 0, MethodBasic = 1, MethodNTLM = 2 };

  AutoHTTP(std::string user, std::string password);

  // Handed on to the NTLM plug-in: LM and plain NTLMv1 responses are refused
  // unless allowed (off).
  void setAllowLegacyResponses(bool allow) { m_allowLegacy = allow; }
  uint32_t selectedMethod() const { return m_method; }

  void onResponseStatus(Utils::StrRef line, uint32_t status, Utils::StrRef reason) override;
  void onResponseHeader(Utils::StrRef name, Utils::StrRef value) override;
  bool onResponseHeaderDone() override;

 private:
  std::string m_user;
  std::string m_password;
  bool m_allowLegacy = false;
  bool m_challengeSeen = false;
  uint32_t m_method = MethodNone;
};

}  // namespace Auth
