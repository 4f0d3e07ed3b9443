// The request wrappers of the web-service proxy: each is made for one call,
// starts it, looks at its first reply before the caller does and repairs one
// refusal by itself: an expired token (UpdateAccessToken), a skewed clock
// (UpdateTimeCorrection), or stores the tokens of a sign-in (UpdateCache).
// A repeated call carries the caller's own handler set, so its reply reaches
// the caller unexamined: at most one repair per call.
//
// P is the call's record, H the call bound to the strategy, A the strategy
// (tb::web::QRV::ServicesAPI_Private).
//
// Threads: made and started on the thread that called the proxy; every
// later step runs on the SDK's worker, where replies are delivered. The
// members never change after construction, so no lock is taken.
// Lifetime: always owned by a shared pointer; after start only the handler
// sets given to the strategy hold it. The strategy must outlive the pending
// steps (destroying it drops them).
#pragma once

#include <chrono>
#include <cinttypes>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "common/Logger.h"
#include "webservices/Entity.h"
#include "webservices/RequestParameters.h"
#include "webservices/ResultBuilder.h"
#include "webservices/TokenStore.h"

// The wrappers' lines carry the proxy's source path, whichever unit expands
// them.
#define QRV_PROXY_LOG(level, ...)                                                              \
  do {                                                                                         \
    ::Log::Logger* qrv_log_ = ::Log::published();                                              \
    if (qrv_log_ && (qrv_log_->mask() & (level)))                                              \
      ::Log::printf((level), "public_api/webservices/src/WebServiceProxy", __LINE__, __VA_ARGS__); \
  } while (0)

class ResponsePostHandler {
 public:
  virtual ~ResponsePostHandler() = default;
  // True when the adapter started the call's request.
  virtual bool start() = 0;
};

namespace qrv_wrappers {

using tb::web::Handlers;
using Reply = std::shared_ptr<tb::web::string_entity>;

inline void pass(const Handlers& handlers, const Reply& reply) {
  if (handlers.onResult) handlers.onResult(reply);
}

// Runs a call from a step on the worker: what it throws is logged and
// counts as no request started, so nothing reaches the worker's loop.
template <class Call>
bool startFromStep(Call&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    QRV_PROXY_LOG(Log::WRN, "[SDK][api][qrv] Error: %s", e.what());
  } catch (...) {
    QRV_PROXY_LOG(Log::WRN, "[SDK][api][qrv] Error: UNKNOWN");
  }
  return false;
}

// The member as text when it is a JSON string, else empty.
inline std::string stringMember(const rapidjson::Document& doc, const char* name) {
  if (!doc.IsObject()) return {};
  auto it = doc.FindMember(name);
  if (it == doc.MemberEnd() || !it->value.IsString()) return {};
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

}  // namespace qrv_wrappers

template <class P, class H, class A>
class UpdateAccessToken : public std::enable_shared_from_this<UpdateAccessToken<P, H, A>>,
                          public ResponsePostHandler {
 public:
  using Reply = qrv_wrappers::Reply;

  UpdateAccessToken(A* api, H call, P parameters, tb::web::Handlers handlers)
      : parameters(std::move(parameters)), call(std::move(call)), api(api), handlers(std::move(handlers)) {}

  bool start() override {
    auto self = this->shared_from_this();
    QRV_PROXY_LOG(Log::INF, "[SDK][api][qrv] Start request");
    tb::web::Handlers first;
    first.onResult = [self](const Reply& reply) { self->checkReply(reply); };
    first.onTokens = [](const std::string&, const std::string&) {};
    first.onProgress = handlers.onProgress;
    return call(parameters, std::move(first));
  }

 private:
  void checkReply(const Reply& reply) {
    if (reply->status == 200) {
      tb::web::data_entity envelope;
      envelope = *reply;
      envelope.parseError();
      if (envelope.retcode == 3) return renewToken(reply);
    } else if (reply->status == 401) {
      return renewToken(reply);
    }
    qrv_wrappers::pass(handlers, reply);
  }

  // refusal is the call's own reply: what the caller gets when no new token
  // comes for now (the token route failing or not answering), rather than
  // the token request's reply. A grant the token route refuses (400, or 401
  // for the client) cannot heal by asking again: the caller then gets a 400,
  // which callers take as a sign-in that has ended.
  void renewToken(const Reply& refusal) {
    QRV_PROXY_LOG(Log::INF, "[SDK][api][qrv] Unauthorized: try to update the access_token");
    auto self = this->shared_from_this();
    // The call's own refresh token when it carries one: the stored one may
    // belong to a later sign-in, whose pair a renewal would revoke.
    std::string refresh;
    if constexpr (requires { parameters.refresh_token; }) refresh = parameters.refresh_token;
    if (refresh.empty()) refresh = api->getCache().get("refresh_token");
    tb::web::Handlers renewal;
    renewal.onResult = [self, refusal, refresh](const Reply& reply) { self->onTokenReply(reply, refusal, refresh); };
    bool started = qrv_wrappers::startFromStep([&] {
      if (!refresh.empty()) {
        // The refresh token goes into the record too, so that an adapter
        // that does not read the token store still sends it.
        tb::web::AuthorizationParameters authorization;
        authorization.refresh_token = refresh;
        return api->authorize(authorization, renewal);
      }
      tb::web::AccessTokenUpgradeParameters upgrade;
      return api->upgradeAccessToken(upgrade, renewal);
    });
    if (!started) {
      QRV_PROXY_LOG(Log::INF, "[SDK][api][qrv] Error: can't renew the access_token");
      qrv_wrappers::pass(handlers, refusal);
    }
  }

  void onTokenReply(const Reply& reply, const Reply& refusal, const std::string& renewedFrom) {
    if (reply->status == 400 || reply->status == 401) {
      QRV_PROXY_LOG(Log::WRN, "[SDK][api][qrv] Error: the access_token renewal was refused (%d)", reply->status);
      return qrv_wrappers::pass(handlers, reply->status == 400 ? reply : tb::web::failureEntity(400));
    }
    if (reply->status != 200) {
      QRV_PROXY_LOG(Log::INF, "[SDK][api][qrv] Error: can't renew the access_token");
      return qrv_wrappers::pass(handlers, refusal);
    }
    tb::web::json_entity envelope;
    envelope = *reply;
    const rapidjson::Document& doc = envelope.parse();
    const std::string access = qrv_wrappers::stringMember(doc, "access_token");
    const std::string refresh = qrv_wrappers::stringMember(doc, "refresh_token");
    if (access.empty() || refresh.empty()) {
      QRV_PROXY_LOG(Log::INF, "[SDK][api][qrv] Error: invalid response format");
      return qrv_wrappers::pass(handlers, refusal);
    }
    QRV_PROXY_LOG(Log::INF, "[SDK][api][qrv] Success: received new access_token");
    // The store takes the new pair only while it still holds the renewed one.
    api->getCache().updateIf("refresh_token", renewedFrom, {{"access_token", access}, {"refresh_token", refresh}});
    P renewed = parameters;
    renewed.access_token = access;
    renewed.refresh_token = refresh;
    if (handlers.onTokens) handlers.onTokens(access, refresh);
    QRV_PROXY_LOG(Log::INF, "[SDK][api][qrv] Restart an original request");
    if (!qrv_wrappers::startFromStep([&] { return call(renewed, handlers); }))
      qrv_wrappers::pass(handlers, tb::web::failureEntity(600));
  }

  const P parameters;
  const H call;
  A* const api;
  const tb::web::Handlers handlers;
};

template <class P, class H, class A>
class UpdateTimeCorrection : public std::enable_shared_from_this<UpdateTimeCorrection<P, H, A>>,
                             public ResponsePostHandler {
 public:
  using Reply = qrv_wrappers::Reply;

  UpdateTimeCorrection(A* api, H call, P parameters, tb::web::Handlers handlers)
      : parameters(std::move(parameters)), call(std::move(call)), api(api), handlers(std::move(handlers)) {}

  bool start() override {
    auto self = this->shared_from_this();
    tb::web::Handlers first;
    first.onResult = [self](const Reply& reply) { self->checkReply(reply); };
    return call(parameters, std::move(first));
  }

 private:
  void checkReply(const Reply& reply) {
    if (reply->status == 200) {
      tb::web::data_entity envelope;
      envelope = *reply;
      envelope.parseError();
      const rapidjson::Document& doc = envelope.document();
      if (envelope.retcode == 12 && envelope.error == "request_is_too_old" && doc.IsObject()) {
        auto t = doc.FindMember("_t");
        // A server time that is not a whole number of seconds is no time.
        if (t != doc.MemberEnd() && t->value.IsUint()) return correct(t->value.GetUint());
      }
    }
    qrv_wrappers::pass(handlers, reply);
  }

  void correct(uint32_t serverTime) {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const int64_t correction = static_cast<int64_t>(serverTime) - now;
    api->getTimeCorrection().store(correction);
    QRV_PROXY_LOG(Log::WRN, "[SDK][api][qrv] Updated time correction to %" PRId64 " sec", correction);
    if (!qrv_wrappers::startFromStep([&] { return call(parameters, handlers); }))
      qrv_wrappers::pass(handlers, tb::web::failureEntity(600));
  }

  const P parameters;
  const H call;
  A* const api;
  const tb::web::Handlers handlers;
};

template <class P, class H, class A>
class UpdateCache : public std::enable_shared_from_this<UpdateCache<P, H, A>>, public ResponsePostHandler {
 public:
  using Reply = qrv_wrappers::Reply;

  UpdateCache(A* api, H call, P parameters, tb::web::Handlers handlers)
      : parameters(std::move(parameters)), call(std::move(call)), api(api), handlers(std::move(handlers)) {}

  bool start() override {
    auto self = this->shared_from_this();
    QRV_PROXY_LOG(Log::INF, "[SDK][api][qrv] Start request");
    tb::web::Handlers first;
    first.onResult = [self](const Reply& reply) { self->cacheTokens(reply); };
    return call(parameters, std::move(first));
  }

 private:
  void cacheTokens(const Reply& reply) {
    tb::web::json_entity envelope;
    envelope = *reply;
    if (envelope.isValid()) {
      // A refusal carries no tokens and must not wipe the stored ones.
      const std::string access = qrv_wrappers::stringMember(envelope.document(), "access_token");
      const std::string refresh = qrv_wrappers::stringMember(envelope.document(), "refresh_token");
      if (!access.empty()) api->getCache().update({{"access_token", access}, {"refresh_token", refresh}});
    }
    qrv_wrappers::pass(handlers, reply);
  }

  const P parameters;
  const H call;
  A* const api;
  const tb::web::Handlers handlers;
};
