// The owner of the tokens that the web calls carry: the signed-in account.
// The web API's layer sees it only through this interface, which the account
// implements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace WebAPI {

class TokenOwner {
 public:
  virtual ~TokenOwner() = default;
  // A token pair that the SDK obtained by itself (after the service refused
  // the old access token).
  virtual void updateTokens(const std::string& accessToken, const std::string& refreshToken) = 0;
  // Changes at every sign-in and sign-out: work started for one sign-in
  // keeps the number it started with, and once it differs, the account that
  // work was for is gone and its results must change nothing.
  virtual uint64_t signInGeneration() const { return 0; }
};

// Where the web calls find the current owner (empty: none). Set once the
// controllers exist; called on the UI thread and on the SDK's worker.
using TokenOwnerSource = std::shared_ptr<TokenOwner> (*)();
void setTokenOwnerSource(TokenOwnerSource source);
std::shared_ptr<TokenOwner> currentTokenOwner();

}  // namespace WebAPI
