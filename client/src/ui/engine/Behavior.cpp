#include "ui/engine/Behavior.h"

#include <cstring>

namespace sciter {
namespace {

behavior_factory*& listHead() {
  static behavior_factory* head = nullptr;
  return head;
}

}  // namespace

behavior_factory::behavior_factory(const char* name) : name_(name), next_(listHead()) {
  listHead() = this;
}

behavior_factory::~behavior_factory() {
  // Unlink, so that a factory with a shorter life (a test's) leaves the
  // list sound.
  for (behavior_factory** p = &listHead(); *p; p = &(*p)->next_) {
    if (*p == this) {
      *p = next_;
      return;
    }
  }
}

behavior_factory* behavior_factory::head() { return listHead(); }

}  // namespace sciter

namespace uie {

sciter::behavior_factory* findBehaviorFactory(std::string_view name) {
  for (auto* f = sciter::behavior_factory::head(); f; f = f->next())
    if (f->name() && name == std::string_view(f->name())) return f;
  return nullptr;
}

sciter::event_handler* attachBehaviorByName(Element* he, std::string_view name) {
  if (!he) return nullptr;
  sciter::behavior_factory* f = findBehaviorFactory(name);
  if (!f) return nullptr;
  sciter::event_handler* h = f->create(he);
  if (!h) return nullptr;
  he->attachBehavior(h);
  return h;
}

namespace {

template <class Call>
bool dispatch(Element* he, uint32_t group, Call call) {
  if (!he) return false;
  // A handler may detach behaviours: hold them for the walk.
  const auto held = he->behaviors();
  for (const auto& h : held)
    if ((h->subscription() & group) && call(h.get())) return true;
  return false;
}

}  // namespace

bool dispatchMouse(Element* he, MouseParams& params) {
  return dispatch(he, kHandleMouse,
                  [&](sciter::event_handler* h) { return h->handleMouse(he, params); });
}

bool dispatchKey(Element* he, KeyParams& params) {
  return dispatch(he, kHandleKey,
                  [&](sciter::event_handler* h) { return h->handleKey(he, params); });
}

bool dispatchFocus(Element* he, FocusParams& params) {
  return dispatch(he, kHandleFocus,
                  [&](sciter::event_handler* h) { return h->handleFocus(he, params); });
}

bool dispatchBehaviorEvent(Element* he, BehaviorEvent& event) {
  return dispatch(he, kHandleBehaviorEvent,
                  [&](sciter::event_handler* h) { return h->handleEvent(he, event); });
}

}  // namespace uie
