// The page bridge of one window: how a page reaches script objects and how
// named UI events reach the page, independent of the web engine that shows
// the page. The wire contract (requests, replies, tagged values, the event
// scripts) is written down in README.md beside this file.
//
// The bridge keeps the window's handle table: every script object that went
// to the page has one handle, and the table holds one reference per handle
// until the page releases it (having received it n times), the page is
// unloaded (reset) or the bridge is destroyed.
//
// Threading: UI thread only, like the script objects it reaches. The
// transport must outlive the bridge.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace uie {
struct BehaviorEvent;
}

namespace uie::bridge {

// Limits on what a page may send: the bytes of one request and the array
// items and map entries it holds in all.
inline constexpr size_t kMaxRequestBytes = 16u * 1024 * 1024;
inline constexpr size_t kMaxRequestEntries = 200'000;
// The UI events a page may post ("post" op); every other name is the
// program's own.
inline constexpr std::string_view kPageEventNames[] = {"emoji-map-initialized", "name-edit-start"};
// The page's name for its power object in the "root" op.
inline constexpr std::string_view kHostRootName = "host";

// What the bridge needs from the web engine.
class IPageTransport {
 public:
  // Runs a script in the page; done(ok) is called once the script has run
  // (ok false when it threw or the page is gone). May call done later, from
  // the loop, never from inside evaluate().
  virtual void evaluate(const std::string& script, std::function<void(bool ok)> done) = 0;
  // Calls PageBridge::flush() once on a later turn of the loop.
  virtual void scheduleFlush() = 0;
  // Runs the loop until done() is true or the limit has passed; true when
  // done() became true.
  virtual bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) = 0;

 protected:
  ~IPageTransport() = default;
};

class PageBridge {
 public:
  // The answer to one request: the result as JSON text of the wire form, or
  // the error message with which the page's promise is rejected.
  struct Reply {
    bool ok = false;
    std::string text;
  };

  explicit PageBridge(IPageTransport& transport);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // The page's power object ("root" with name "host"); the bridge keeps a
  // reference. Null: the page has none.
  void setHostObject(som_asset_t* object);

  // One request from the page (JSON text). Never throws; malformed requests
  // (also one holding a NUL or larger than kMaxRequestBytes) and failing
  // script members give an error reply.
  Reply handle(std::string_view request);

  // The answers to what a page reads first, ready before it asks: reads is
  // JSON text, an array of paths from the global asset, each an array of
  // steps (a text reads that property, an array [name, arg, ...] calls that
  // method with plain JSON arguments). Each request on the way is answered
  // as handle() would answer it, once however many paths share it; a path
  // ends where an answer is no script object. The result is the JSON text
  // of one entry per request, {"op", "h", "name", "args"} as the page sends
  // them with "v" (the answer) or "e" (the error), for the page's
  // __qrvBridge.preload; "[]" for malformed reads. Objects in the answers
  // count as sent, as they do in a reply.
  std::string answerAhead(std::string_view reads);

  // A named UI event for the page. Posted events are queued and sent in one
  // script per loop turn, in order; a sent (synchronous) event is sent at
  // once, after whatever is queued, and the call waits until the page has run
  // its handlers or the sync limit has passed.
  void deliver(const BehaviorEvent& event, bool sync);
  // Sends the queued events in one script; nothing when none are queued.
  void flush();

  // Runs the page's "beforeunload" handlers and waits for them like a sent
  // event, up to limit. For windows that the native side closes.
  void runUnload(std::chrono::milliseconds limit);

  // The page was unloaded or navigated: its handles and queued events go.
  void reset();

  void setSyncLimit(std::chrono::milliseconds limit) { syncLimit_ = limit; }
  std::chrono::milliseconds syncLimit() const { return syncLimit_; }

  size_t handleCount() const { return handles_.size(); }
  // The handle of an object held for the page, 0 when none.
  int32_t handleOf(som_asset_t* object) const;

  // The wire forms. Encoding hands out handles (counting each send).
  std::string encode(const Value& value);
  // Page JSON to a value; tagged objects are looked up in the handle table.
  // False with *error set for bad JSON, unknown handles or bad tags.
  bool decode(std::string_view json, Value* out, std::string* error);

 private:
  struct Held {
    som_asset_t* object = nullptr;  // one reference
    uint64_t sent = 0;              // times this handle went to the page
  };

  Reply dispatch(const Value& request);
  som_asset_t* lookup(const Value& request, std::string* error) const;
  Reply release(const Value& request);
  Reply batch(const Value& request);
  void encodeTo(const Value& value, std::string& out, int depth);
  bool decodeValue(const Value& in, Value* out, std::string* error, int depth);
  int32_t holdForPage(som_asset_t* object);
  void dropAll();
  void sendSync(const std::string& script, std::chrono::milliseconds limit);

  IPageTransport& transport_;
  som_asset_t* hostObject_ = nullptr;
  std::map<int32_t, Held> handles_;
  std::map<som_asset_t*, int32_t> byObject_;
  int32_t nextHandle_ = 1;
  // Encoded [name, data] pairs waiting for the next flush.
  std::vector<std::string> queued_;
  bool flushScheduled_ = false;
  std::chrono::milliseconds syncLimit_{2000};
};

// JSON text of a string (with quotes), for scripts and replies.
std::string jsonQuote(std::string_view utf8);

}  // namespace uie::bridge
