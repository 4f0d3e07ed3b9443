/*
 * Forwards window operations to the back end made by the installed factory, and answers as a
 * closed window when there is none. Closing moves the back end from backend_ to retired_, so the
 * window reads as closed at once while an event delivery still running through that back end can
 * finish. The creation reference is then given back by setState or, during a delivery, by
 * onCustomEvent.
 */
#include "ui/engine/Window.h"

#include "common/Logger.h"

namespace uie {
namespace {

// Built on first use, so a factory can be installed even during static initialisation.
BackendFactory& backendFactory() {
  static BackendFactory f;
  return f;
}

}  // namespace

void setWindowBackend(BackendFactory factory) { backendFactory() = std::move(factory); }

}  // namespace uie

namespace sciter {

window::window(uint32_t flags) {
  if (!uie::backendFactory()) {
    LOG_FLT("[om] no window back end installed");
    return;
  }
  backend_ = uie::backendFactory()(*this, flags);
  if (backend_) uie::addEventReceiver(this);
}

window::~window() {
  uie::removeEventReceiver(this);
  if (backend_) backend_->destroy(0);
}


bool window::load(const std::string& url) { return backend_ && backend_->load(url); }

uie::NativeHandle window::handle() const { return backend_ ? backend_->handle() : 0; }

uie::Element* window::root() const { return backend_ ? backend_->root() : nullptr; }

uie::WindowState window::state() const {
  return backend_ ? backend_->state() : uie::WindowState::Closed;
}

void window::setState(uie::WindowState state, int param) {
  if (!backend_) return;
  if (state != uie::WindowState::Closed) {
    backend_->setState(state, param);
    return;
  }
  uie::removeEventReceiver(this);
  // With backend_ emptied before destroy(), a nested setState(Closed) returns at the check above
  // and cannot release the reference twice.
  retired_ = std::move(backend_);
  retired_->destroy(param);
  if (delivering_ > 0) return;  // finished by onCustomEvent
  retired_.reset();
  asset_release();  // the creation reference; must come last
}

bool window::isInFront() const {
  return backend_ && backend_->isActive() && backend_->state() != uie::WindowState::Minimized;
}

void window::activate(bool bringToFront) {
  if (backend_) backend_->activate(bringToFront);
}

void window::raise() {
  if (backend_) backend_->raise();
}

bool window::onCustomEvent(const uie::BehaviorEvent& event) {
  ++delivering_;
  uie::BehaviorEvent copy = event;
  bool handled = handleEvent(nullptr, copy);
  // backend_ is tested again because the handler may just have closed the window.
  if (backend_ && backend_->deliver(event)) handled = true;
  if (--delivering_ == 0 && retired_) {
    retired_.reset();
    asset_release();  // closed during the delivery; may delete this
  }
  return handled;
}

}  // namespace sciter
