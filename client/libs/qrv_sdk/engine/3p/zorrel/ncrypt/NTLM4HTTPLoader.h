// NTLM authentication for the HTTP loader, in HTTP headers: the request goes
// out with a negotiate (TYPE1) message and without its body; the 401 that
// answers it carries the challenge (TYPE2), and the request is sent again on
// the same connection with the authenticate (TYPE3) message and its body.
// One request, at most one 401 answered; a redirect starts over.
//
// Threads: runs on its loader's event loop only.
#pragma once

#include <cstdint>
#include <string>

#include "common/HTTPLoader.h"
#include "ncrypt/NTLMClient.h"

namespace Auth {

class NTLM4HTTPLoader : public ASIO::HTTPLoader::Plugin {
 public:
  enum State : uint32_t {
    SendType1 = 1,      // initial, and again after a redirect
    LookForType2 = 2,   // a 401 arrived
    SendType3 = 3,      // the next request carries TYPE3
    Done = 4,
  };

  NTLM4HTTPLoader(std::string user, std::string password);

  // LM and plain NTLMv1 responses are refused unless allowed (off).
  void setAllowLegacyResponses(bool allow) { m_client.setAllowLegacyResponses(allow); }
  uint32_t state() const { return m_state; }

  void onResponseStatus(Utils::StrRef line, uint32_t status, Utils::StrRef reason) override;
  void onResponseHeader(Utils::StrRef name, Utils::StrRef value) override;
  bool onResponseHeaderDone() override;
  void onRedirect() override;
  bool writeRequestHead(std::string& out, int64_t& contentLength) override;
  // Throws Exception when the challenge cannot be answered (malformed,
  // Unicode only, or only refused legacy responses possible).
  bool addRequestHeaders(std::string& out) override;

 private:
  NTLMClient m_client;
  // The challenge as received: Base64 text.
  std::string m_type2;
  uint32_t m_state = SendType1;
};

}  // namespace Auth
