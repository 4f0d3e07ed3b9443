/*
 * Builds the Basic authorization header afresh on each call from the stored user name and
 * password.
 */
#include "ncrypt/BaseHTTP.h"

#include "ncrypt/Base64.h"

namespace Auth {

BaseHTTP::BaseHTTP(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password)) {}

bool BaseHTTP::addRequestHeaders(std::string& out) {
  // A server splits at the first ':', so the user name must not contain one; the password may.
  const std::string credentials = m_user + ":" + m_password;
  std::string encoded(NCrypt::Base64::encodedSize(credentials.size()), '\0');
  encoded.resize(NCrypt::Base64::encode(credentials.data(), credentials.size(), encoded.data(), true));
  out += "Authorization: Basic ";
  out += encoded;
  out += "\r\n";
  return false;
}

}  // namespace Auth
