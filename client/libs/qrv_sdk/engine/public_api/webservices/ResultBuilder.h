// Turns the life of each HTTP request into the answer of one web-service
// call: keeps, per started request, the handler set that receives its reply
// envelope.
//
// Threads: startRequest and registerRequest run on the caller's thread; the
// reports run on the container's event loop. m_mapLock guards m_requests and
// is never held while a handler runs, so a handler may start a new call.
// Lifetime: destroying the builder drops every running request and its
// handler set without calling it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/Logger.h"
#include "webservices/Entity.h"
#include "webservices/HTTPRequestContainer.h"
#include "webservices/ServicesSettings.h"

namespace tb::web {

// An envelope for an outcome that has no reply text: a refusal (an HTTP
// status) or, for codes of 600 and more, no reply at all.
inline std::shared_ptr<string_entity> failureEntity(int32_t code) {
  auto entity = std::make_shared<data_entity>();
  entity->status = code;
  entity->result = static_cast<uint32_t>(code) >= 600 ? string_entity::NoReply : string_entity::Refused;
  return entity;
}

template <class H>
class ResultBuilderGeneric : public HTTPRequestContainer {
 public:
  explicit ResultBuilderGeneric(ASIO::EventLoop* loop) : HTTPRequestContainer(loop) {}
  ~ResultBuilderGeneric() override {
    dropAll();
    std::lock_guard<std::mutex> guard(m_mapLock);
    m_requests.clear();
  }

  // Starts the request and registers its handler set in one step under the
  // map's lock, so that the request cannot report before it is registered.
  // False when no request was started; the handler set is then dropped.
  bool startRequest(HTTPRequest::Params params, H handlers) {
    std::lock_guard<std::mutex> guard(m_mapLock);
    HTTPRequest::Ptr request = start(std::move(params));
    if (!request) return false;
    m_requests.emplace(request.get(), std::make_pair(request, std::move(handlers)));
    return true;
  }

  // For requests started by other means; a reply that arrives before this
  // call finds no entry and is lost, so prefer startRequest.
  bool registerRequest(const HTTPRequest::Ptr& request, H handlers) {
    if (!request) return false;
    std::lock_guard<std::mutex> guard(m_mapLock);
    m_requests.emplace(request.get(), std::make_pair(request, std::move(handlers)));
    return true;
  }

  void onRequestDone(const HTTPRequest::Ptr& request) override {
    std::optional<H> handlers = take(request);
    std::shared_ptr<HTTPRequest::Response> response;
    if (handlers) response = request->getResponse(HTTPRequest::Text);
    HTTPRequestContainer::onRequestDone(request);
    if (!handlers) return;
    auto entity = std::make_shared<data_entity>();
    entity->status = response->status;
    if (response->type == HTTPRequest::Error) {
      entity->result = string_entity::Refused;
    } else {
      entity->result = string_entity::Succeeded;
      entity->text = response->text;
    }
    deliver(*handlers, entity);
  }

  void onRequestFailed(const HTTPRequest::Ptr& request, const std::string& error, int32_t code) override {
    std::optional<H> handlers = take(request);
    HTTPRequestContainer::onRequestFailed(request, error, code);
    // The body of a refused reply is not delivered.
    if (handlers) deliver(*handlers, failureEntity(code));
  }

  void onProgress(const HTTPRequest::Ptr& request, uint64_t done, uint64_t total) override {
    decltype(H::onProgress) progress;
    {
      std::lock_guard<std::mutex> guard(m_mapLock);
      auto it = m_requests.find(request.get());
      if (it == m_requests.end()) return;
      progress = it->second.second.onProgress;
    }
    if (progress) progress(done, total, request);
  }

  size_t pendingCount() const {
    std::lock_guard<std::mutex> guard(m_mapLock);
    return m_requests.size();
  }

 private:
  std::optional<H> take(const HTTPRequest::Ptr& request) {
    std::lock_guard<std::mutex> guard(m_mapLock);
    auto it = m_requests.find(request.get());
    if (it == m_requests.end()) return std::nullopt;
    H handlers = std::move(it->second.second);
    m_requests.erase(it);
    return handlers;
  }

  // Runs on the event loop: nothing a handler throws may reach the loop.
  static void deliver(H& handlers, const std::shared_ptr<string_entity>& entity) {
    if (!handlers.onResult) return;
    try {
      handlers.onResult(entity);
    } catch (const std::exception& e) {
      LOG_FLT("[SDK] Result handler failed: %s", e.what());
    } catch (...) {
      LOG_FLT("[SDK] Result handler failed: UNKNOWN");
    }
  }

  mutable std::mutex m_mapLock;
  // Keyed by address; the entry keeps a reference to its request.
  std::map<const HTTPRequest*, std::pair<HTTPRequest::Ptr, H>> m_requests;  // guarded by m_mapLock
};

// The result builder of the API adapters: adds the services settings and the
// owning strategy's time correction, which the request builders read.
template <class H>
class ResultBuilder : public ResultBuilderGeneric<H> {
 public:
  // timeCorrection must outlive the builder (it belongs to the strategy).
  ResultBuilder(const QRV::ServicesSettings& settings, ASIO::EventLoop* loop,
                std::atomic<int64_t>& timeCorrection)
      : ResultBuilderGeneric<H>(loop),
        apiKind(settings.apiKind),
        baseUrl(settings.baseUrl),
        clientId(settings.clientId),
        clientSecret(settings.clientSecret),
        timeCorrection(timeCorrection) {}

  const int32_t apiKind;
  const std::string baseUrl;
  const std::string clientId;
  const std::string clientSecret;
  std::atomic<int64_t>& timeCorrection;

 protected:
  // A request of the API whose paths start with apiRoot ("api/v4/").
  HTTPRequest::Params apiRequest(const char* apiRoot, const std::string& path, const char* method) const {
    HTTPRequest::Params params;
    params.url = baseUrl + apiRoot + path;
    params.method = method;
    return params;
  }

  // A POST to the API's token endpoint with the client's credentials.
  HTTPRequest::Params apiTokenRequest(const char* apiRoot, const char* grant) const {
    HTTPRequest::Params params = apiRequest(apiRoot, "token", "post");
    params.parameters["client_id"] = clientId;
    params.parameters["client_secret"] = clientSecret;
    params.parameters["grant_type"] = grant;
    return params;
  }
};

}  // namespace tb::web
