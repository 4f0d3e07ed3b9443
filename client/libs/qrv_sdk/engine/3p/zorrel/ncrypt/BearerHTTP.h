// Bearer-token authentication for the HTTP loader: every request carries the
// token as it was given.
//
// Threads: runs on its loader's event loop only.
#pragma once

#include <string>

#include "common/HTTPLoader.h"

namespace Auth {

class BearerHTTP : public ASIO::HTTPLoader::Plugin {
 public:
  explicit BearerHTTP(std::string token);

  bool addRequestHeaders(std::string& out) override;

 private:
  std::string m_token;
};

}  // namespace Auth
