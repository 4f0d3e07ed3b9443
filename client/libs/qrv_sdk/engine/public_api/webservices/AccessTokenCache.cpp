#include "webservices/AccessTokenCache.h"

#include "webservices/TokenStore.h"

namespace tb::web {

void AccessTokenCache::read(const TokenStore& store) {
  if (!useTokenStore || !access_token.empty()) return;
  std::string access = store.get("access_token");
  std::string refresh = store.get("refresh_token");
  if (access.empty()) return;
  access_token = std::move(access);
  refresh_token = std::move(refresh);
}

void AccessTokenCache::write(TokenStore& store) const {
  if (!access_token.empty())
    store.update({{"access_token", access_token}, {"refresh_token", std::string()}});
  if (!refresh_token.empty()) store.update({{"refresh_token", refresh_token}});
}

}  // namespace tb::web
