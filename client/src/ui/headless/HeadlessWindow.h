// The headless back end: windows without a display. A headless window loads
// its page through its host's resource loading (the same path a real window
// uses), builds the root element from the page's <html> start tag, attaches
// the behaviours named in the root's inline style ("behavior: a b"), reports
// document complete, and records what happens to it (state changes, events,
// requests) for tests to read.
//
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/engine/Window.h"
#include "ui/headless/HeadlessRequest.h"

namespace uie::headless {

class HeadlessWindow final : public WindowBackend {
 public:
  HeadlessWindow(sciter::window& owner, uint32_t flags);
  ~HeadlessWindow() override;

  NativeHandle handle() const override { return handle_; }
  bool load(const std::string& url) override;
  Element* root() const override { return root_.get(); }
  WindowState state() const override { return state_; }
  void setState(WindowState state, int param) override;
  void destroy(int param) override;
  void activate(bool bringToFront) override;
  bool deliver(const BehaviorEvent& event) override;

  uint32_t flags() const { return flags_; }
  const std::string& url() const { return url_; }
  const std::string& pageText() const { return page_; }
  int activations() const { return activations_; }
  int lastStateParam() const { return lastParam_; }

  // What a page's global-event subscription sees.
  using Listener = std::function<void(const Value& data)>;
  void onGlobalEvent(std::string name, Listener listener);
  // Every custom event delivered to this window, in order.
  const std::vector<BehaviorEvent>& receivedEvents() const { return received_; }

  // A data request as the page's scripts would make it: the host's loading
  // decides; answers of the standard loading are filled in at once, a host
  // that keeps the request answers it later.
  RequestRef fetch(const std::string& url, uint32_t type = kRequestGet,
                   std::vector<NameValue> params = {}, std::vector<NameValue> headers = {},
                   std::vector<uint8_t> body = {});

 private:
  sciter::window& owner_;
  uint32_t flags_;
  NativeHandle handle_;
  WindowState state_ = WindowState::Hidden;
  int lastParam_ = 0;
  int activations_ = 0;
  std::string url_;
  std::string page_;
  std::shared_ptr<Element> root_;
  std::vector<std::pair<std::string, Listener>> listeners_;
  std::vector<BehaviorEvent> received_;
};

// Makes new sciter::window objects headless.
void installHeadlessBackend();

// The headless back end of a window, or null.
HeadlessWindow* headlessOf(const sciter::window& w);

// The attributes of a page's <html> start tag (entities &amp; &lt; &gt;
// &quot; &#39; decoded); empty when the page has none.
std::vector<std::pair<std::string, std::string>> parseRootAttributes(std::string_view html);
// The behaviour names of an inline style ("behavior: a b"), in order.
std::vector<std::string> styleBehaviorNames(const std::string& style);

// What a page does with the native side: read a global object by the name
// pages see it under, call its methods, read and assign its properties.
Value pageGlobal(std::string_view name);
// A behaviour's script object as its element's property: the attached
// behaviour whose passport has that class name, or undefined.
Value pageElementProperty(Element* he, std::string_view name);
Value pageCall(const Value& object, std::string_view method, const std::vector<Value>& args = {});
Value pageGet(const Value& object, std::string_view property);
bool pageSet(const Value& object, std::string_view property, const Value& value);

}  // namespace uie::headless
