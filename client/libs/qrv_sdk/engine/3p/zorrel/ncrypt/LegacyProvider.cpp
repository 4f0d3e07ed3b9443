#include "LegacyProvider.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

namespace NCrypt {

ossl_lib_ctx_st* legacyContext() {
  static OSSL_LIB_CTX* const ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    if (!c)
      return c;
    // A context with an explicitly loaded provider no longer falls back to
    // the default one, so both are loaded.
    if (!OSSL_PROVIDER_load(c, "default") || !OSSL_PROVIDER_load(c, "legacy")) {
      OSSL_LIB_CTX_free(c);
      return static_cast<OSSL_LIB_CTX*>(nullptr);
    }
    return c;
  }();
  return ctx;
}

}  // namespace NCrypt
