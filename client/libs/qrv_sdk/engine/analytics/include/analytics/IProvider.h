// The common part of the analytics back-ends: settings and context, one
// event or a group of events turned into one web request, the request's end
// routed to the handlers that came with the events, and each back-end's
// vocabulary (renames and the names it accepts).
//
// Threads: every operation is called by the dispatcher under its lock (on the
// caller's thread or on the dispatcher's event loop); request ends and result
// handlers run on the event loop. The back-end has no lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analytics/Event.h"
#include "webservices/Entity.h"
#include "webservices/ResultBuilder.h"

namespace tb::Analytics {

using Handlers = tb::web::Entity<tb::web::string_entity>::HandlerSet;

// A handler set whose result handler calls completion with the reply's
// status (non-zero: true); with an empty completion it calls nothing.
Handlers handlersFor(std::function<void(bool)> completion);

// One queued event with its handlers.
struct BatchEntry {
  Handlers handlers;
  Event event;
};
using Batch = std::vector<BatchEntry>;

class ProviderBase : public tb::web::ResultBuilderGeneric<Handlers> {
 public:
  explicit ProviderBase(ASIO::EventLoop* loop) : ResultBuilderGeneric<Handlers>(loop) {}
  ~ProviderBase() override = default;

  // Keeps the settings when isValid accepts them.
  virtual bool init(const ProviderSettings& settings);
  virtual bool supportsBatch() const { return false; }
  // One request for the whole group; each entry's result handler gets the
  // one reply, in entry order.
  virtual void postBatch(const Batch& entries);
  virtual std::string keyName(int kind) const = 0;
  virtual std::string mapName(const std::string& name) const { return name; }
  virtual void buildEventRequest(HTTPRequest::Params& params, const Event& event) = 0;
  virtual void buildBatchRequest(HTTPRequest::Params& params, const Batch& entries);
  virtual bool isValid(const ProviderSettings& settings) const { return !settings.url.empty(); }

  // One request for the event. When no request starts, the handlers are
  // dropped without a call.
  void postEvent(const Event& event, const Handlers& handlers);
  void setContext(const Attributes& context);

  const Attributes& context() const { return m_context; }
  const std::string& url() const { return m_url; }
  const std::string& account() const { return m_account; }

 protected:
  Attributes m_context;
  std::string m_url;
  std::string m_account;
  std::string m_extra;
};

class ProviderWithRestrictions : public ProviderBase {
 public:
  using ProviderBase::ProviderBase;

  std::string mapName(const std::string& name) const override;

 protected:
  // The name the attribute is sent under, or empty when it is not sent
  // (outside allowed, or an empty value where emptyDropped).
  std::string sentName(const std::string& name, const std::string& value, bool emptyDropped) const;
  // The same without a copy: the allowed name itself, or null.
  const std::string* sentNameOf(const std::string& name, const std::string& value, bool emptyDropped) const;

  Attributes m_defaults;
  std::map<std::string, std::string> m_renames;
  std::set<std::string> m_allowed;
};

// Appends "name": "value" (colon and one blank).
void appendJsonMember(std::string& out, const std::string& name, const std::string& value);

}  // namespace tb::Analytics
