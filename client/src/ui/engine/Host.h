// A window's host callbacks: where its resources come from and which native
// behaviours its elements get. The standard resource loading serves
// "this://app/" URLs from the application's archive, discards "res:" URLs
// (the program carries no platform resources) and leaves every other URL to
// the engine.
//
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ui/engine/Element.h"

namespace sciter {
class event_handler;
}

namespace uie {

class Request;

// Answers to a load-data notification.
enum class LoadResult : uint32_t {
  Ok = 0,       // done: data handed over, or none and the engine loads it
  Discard = 1,  // the resource does not exist
  Delayed = 2,
  Myself = 3,   // the host answers the request itself, later
};

struct LoadDataRequest {
  std::string url;             // UTF-8
  Request* request = nullptr;  // the engine's request, for hosts that keep it
  // Set by the host when it hands over the data; the bytes must stay valid
  // until the window has consumed them.
  bool hasData = false;
  std::span<const uint8_t> data;

  void setData(std::span<const uint8_t> bytes) {
    data = bytes;
    hasData = true;
  }
};

// Wildcard patterns: "*" any sequence, "?" any one character, "#" one
// decimal digit, "[...]" one character of a set or range ("^" first negates
// it), anything else itself.
bool wildcardMatch(std::string_view text, std::string_view pattern);

class Host {
 public:
  virtual ~Host() = default;

  // The data of a URL the window needs. The default is the standard loading.
  virtual LoadResult loadData(LoadDataRequest& rq) { return standardLoadData(rq); }

  // A new behaviour for a name in a page's style, which the window then
  // attaches: the default asks the factory of that exact name. Null leaves
  // the name to the engine.
  virtual sciter::event_handler* attachBehavior(Element* he, std::string_view name);

 protected:
  static LoadResult standardLoadData(LoadDataRequest& rq);
};

}  // namespace uie

namespace sciter {

template <class T>
class host : public uie::Host {};

}  // namespace sciter
