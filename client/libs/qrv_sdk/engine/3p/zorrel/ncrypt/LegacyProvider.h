// Private to qrv_ncrypt: the library context that offers MD4 and single DES.
#pragma once

struct ossl_lib_ctx_st;

namespace NCrypt {

// A library context of its own with the default and legacy providers loaded,
// so that loading the legacy provider does not change what the rest of the
// process gets from the default context. Created on first use, kept for the
// process's life; null when the legacy provider cannot be loaded.
ossl_lib_ctx_st* legacyContext();

}  // namespace NCrypt
