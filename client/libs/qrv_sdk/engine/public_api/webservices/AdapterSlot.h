// The common steps of the adapters' call slots; private to this library.
#pragma once

#include <stdexcept>
#include <utility>

#include "webservices/TokenStore.h"

namespace tb::web::QRV::detail {

// Runs build on a copy of the record completed from the token store, then
// writes the copy's tokens back, also when build throws.
template <class P, class Build>
bool withTokens(TokenStore& store, const P& record, Build&& build) {
  P copy = record;
  copy.read(store);
  struct WriteBack {
    const P& copy;
    TokenStore& store;
    ~WriteBack() { copy.write(store); }
  } writeBack{copy, store};
  return build(copy);
}

[[noreturn]] inline void notImplemented() { throw std::runtime_error("not implemented"); }

}  // namespace tb::web::QRV::detail
