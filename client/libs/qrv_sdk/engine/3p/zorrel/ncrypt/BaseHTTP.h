// Basic authentication for the HTTP loader: every request carries the user
// name and password. A 401 is not retried.
//
// Threads: runs on its loader's event loop only.
#pragma once

#include <string>

#include "common/HTTPLoader.h"

namespace Auth {

class BaseHTTP : public ASIO::HTTPLoader::Plugin {
 public:
  BaseHTTP(std::string user, std::string password);

  // "Authorization: Basic " and Base64 of "user:password".
  bool addRequestHeaders(std::string& out) override;

 private:
  std::string m_user;
  std::string m_password;
};

}  // namespace Auth
