// The handler set of one web-service call: the callbacks through which the
// call's outcome, renewed tokens and progress reach its caller. Copied by
// value wherever it goes; any callback may be empty.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "webservices/DataEntity.h"
#include "webservices/HTTPRequest.h"

namespace tb::web {

template <class T>
struct Entity {
  struct HandlerSet {
    // The reply entity; called once per started request.
    std::function<void(const std::shared_ptr<T>& reply)> onResult;
    // New tokens after an automatic renewal.
    std::function<void(const std::string& accessToken, const std::string& refreshToken)> onTokens;
    // Bytes so far and in all, as often as the request reports them.
    std::function<void(uint64_t done, uint64_t total, const HTTPRequest::Ptr& request)> onProgress;
  };
};

using Handlers = Entity<string_entity>::HandlerSet;

}  // namespace tb::web
