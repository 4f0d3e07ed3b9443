/*
 * Appends one Authorization header line per call, with the token copied in unencoded.
 */
#include "ncrypt/BearerHTTP.h"

namespace Auth {

BearerHTTP::BearerHTTP(std::string token) : m_token(std::move(token)) {}

bool BearerHTTP::addRequestHeaders(std::string& out) {
  out += "Authorization: Bearer ";
  out += m_token;
  out += "\r\n";
  return false;
}

}  // namespace Auth
