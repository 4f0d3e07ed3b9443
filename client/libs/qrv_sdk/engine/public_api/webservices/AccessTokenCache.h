// The token part of the web-service request records: the call's access and
// refresh token, completed from and written back to the strategy's token
// store.
//
// Records are plain values: each copy belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace tb::web {

class TokenStore;

// No virtual destructor: records are copied and destroyed by value, never
// through a base pointer.
class CachedParameters {
 public:
  virtual void write(TokenStore& store) const = 0;
  virtual void read(const TokenStore& store) = 0;

  // When set, read() may complete the record's tokens from the store.
  bool useTokenStore = true;

 protected:
  CachedParameters() = default;
  CachedParameters(const CachedParameters&) = default;
  CachedParameters& operator=(const CachedParameters&) = default;
  ~CachedParameters() = default;
};

class AccessTokenCache : public CachedParameters {
 public:
  AccessTokenCache() = default;
  AccessTokenCache(std::string accessToken, std::string refreshToken)
      : access_token(std::move(accessToken)), refresh_token(std::move(refreshToken)) {}
  AccessTokenCache(const AccessTokenCache&) = default;
  AccessTokenCache& operator=(const AccessTokenCache&) = default;
  ~AccessTokenCache() = default;

  // Takes both tokens from the store, but only when the record has no access
  // token of its own and the store has one.
  void read(const TokenStore& store) override;
  // Stores the record's tokens; an access token without a refresh token
  // empties the stored refresh token, since the old one belongs to the old
  // access token.
  void write(TokenStore& store) const override;

  std::string access_token;
  std::string refresh_token;
};

// An optional number: present when value differs from initial.
struct OptionalInt {
  int32_t initial = 0;
  int32_t value = 0;

  bool present() const { return value != initial; }
};

// Per-request settings of a call.
struct HTTPRequestParameters {
  OptionalInt timeout;  // seconds

  // The I/O time-out for the call's request: timeout when present and not 0,
  // otherwise the given default.
  int32_t ioTimeout(int32_t byDefault) const {
    return timeout.present() && timeout.value != 0 ? timeout.value : byDefault;
  }
};

}  // namespace tb::web
