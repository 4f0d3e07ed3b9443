#include "ui/engine/Element.h"

#include <algorithm>

#include "ui/engine/Behavior.h"

namespace uie {

std::shared_ptr<Element> Element::create(std::string tag) {
  return std::shared_ptr<Element>(new Element(std::move(tag)));
}

Element::Element(std::string tag) : tag_(std::move(tag)) {}

Element::~Element() {
  detachAll();
  for (auto& c : children_) c->parent_ = nullptr;
}

std::optional<std::string> Element::attribute(std::string_view name) const {
  for (const auto& [n, v] : attrs_)
    if (n == name) return v;
  return std::nullopt;
}

void Element::setAttribute(std::string_view name, std::string value) {
  for (auto& [n, v] : attrs_) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  attrs_.emplace_back(std::string(name), std::move(value));
}

Element* Element::root() {
  Element* e = this;
  while (e->parent_) e = e->parent_;
  return e;
}

Element* Element::appendChild(std::shared_ptr<Element> child) {
  if (!child || child->parent_) return nullptr;
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

NativeHandle Element::nativeWindow() { return root()->window_; }

void Element::setFocus() {
  Element* r = root();
  if (r->focus_ == this) return;
  Element* old = r->focus_;
  r->focus_ = this;
  if (old) {
    FocusParams lost{kFocusLost, old};
    dispatchFocus(old, lost);
  }
  FocusParams got{kFocusGot, this};
  dispatchFocus(this, got);
}

bool Element::hasFocus() { return root()->focus_ == this; }

void Element::captureMouse() { root()->capture_ = this; }

void Element::releaseCapture() {
  Element* r = root();
  if (r->capture_ == this) r->capture_ = nullptr;
}

bool Element::hasCapture() { return root()->capture_ == this; }

void Element::attachBehavior(sciter::event_handler* handler) {
  if (!handler) return;
  behaviors_.emplace_back(handler);
  handler->attached(this);
}

void Element::detachBehavior(sciter::event_handler* handler) {
  auto it = std::find_if(behaviors_.begin(), behaviors_.end(),
                         [&](const auto& h) { return h.get() == handler; });
  if (it == behaviors_.end()) return;
  // Keep the behaviour alive through its detached() call.
  AssetHolder<sciter::event_handler> keep = *it;
  behaviors_.erase(it);
  keep->detached(this);
}

void Element::detachAll() {
  while (!behaviors_.empty()) detachBehavior(behaviors_.back().get());
  Element* r = root();
  if (r->focus_ == this) r->focus_ = nullptr;
  if (r->capture_ == this) r->capture_ = nullptr;
}

}  // namespace uie
