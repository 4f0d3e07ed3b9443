/*
 * Holds what the back-ends share: storing settings, sending one event or a batch, and deciding
 * under which name an attribute is sent. postEvent() and postBatch() take the same path: the
 * derived class fills the request parameters in its build method, and startRequest() receives them
 * with the handlers. Names are renamed first and checked against the allowed list second.
 */
#include "analytics/IProvider.h"

#include <sstream>
#include <utility>

#include "common/JSONTree.h"
#include "common/Logger.h"

namespace tb::Analytics {

// An empty completion leaves onResult unset, which postBatch() tests before calling it. The
// completion gets true for a reply with a non-zero status, so a status of 500 counts as true as
// well.
Handlers handlersFor(std::function<void(bool)> completion) {
  Handlers handlers;
  if (completion) {
    handlers.onResult = [completion = std::move(completion)](const std::shared_ptr<tb::web::string_entity>& reply) {
      completion(reply && reply->status != 0);
    };
  }
  return handlers;
}

bool ProviderBase::init(const ProviderSettings& settings) {
  const bool ok = isValid(settings);
  // Refused settings leave the stored values as they were.
  if (ok) {
    m_url = settings.url;
    m_account = settings.account;
    m_extra = settings.extra;
  }
  return ok;
}

void ProviderBase::postEvent(const Event& event, const Handlers& handlers) {
  Log::Logger* log = Log::published();
  // The event's text is built only when the logger takes this level, which spares the formatting
  // otherwise.
  if (log && (log->mask() & Log::INF)) {
    std::ostringstream printed;
    event.print(printed);
    LOG_INF("[analytics] post event: {%s}", printed.str().c_str());
  }
  HTTPRequest::Params params;
  buildEventRequest(params, event);
  startRequest(std::move(params), handlers);
}

void ProviderBase::postBatch(const Batch& entries) {
  LOG_INF("[analytics] post batch event: %zu", entries.size());
  HTTPRequest::Params params;
  buildBatchRequest(params, entries);
  Handlers handlers;
  // The handler keeps its own copy of the entries, since the reply can come after the caller's
  // group has been destroyed. One reply is handed to each entry that has a handler.
  handlers.onResult = [entries](const std::shared_ptr<tb::web::string_entity>& reply) {
    for (const auto& entry : entries)
      if (entry.handlers.onResult) entry.handlers.onResult(reply);
  };
  startRequest(std::move(params), std::move(handlers));
}

// The empty default serves back-ends without batch support, whose entries the dispatcher posts one
// by one.
void ProviderBase::buildBatchRequest(HTTPRequest::Params&, const Batch&) {}

void ProviderBase::setContext(const Attributes& context) {
  if (&context != &m_context) m_context = context;
}

std::string ProviderWithRestrictions::mapName(const std::string& name) const {
  auto it = m_renames.find(name);
  return it == m_renames.end() ? name : it->second;
}

std::string ProviderWithRestrictions::sentName(const std::string& name, const std::string& value,
                                               bool emptyDropped) const {
  const std::string* sent = sentNameOf(name, value, emptyDropped);
  return sent ? *sent : std::string();
}

// Gives a pointer into m_allowed, valid while that set keeps the element, or null when the
// attribute is to be left out. The rename is looked up once, so a new name is not itself renamed.
const std::string* ProviderWithRestrictions::sentNameOf(const std::string& name, const std::string& value,
                                                        bool emptyDropped) const {
  if (emptyDropped && value.empty()) return nullptr;
  auto renamed = m_renames.find(name);
  auto allowed = m_allowed.find(renamed == m_renames.end() ? name : renamed->second);
  return allowed == m_allowed.end() ? nullptr : &*allowed;
}

// Values are written as strings even when they look like numbers: rating 5 becomes "rating": "5".
void appendJsonMember(std::string& out, const std::string& name, const std::string& value) {
  out += '"';
  JSON::appendEscaped(out, name);
  out += "\": \"";
  JSON::appendEscaped(out, value);
  out += '"';
}

}  // namespace tb::Analytics
