#include "ui/BehaviorFactory.h"

namespace sciter {

constinit behavior_factory* behavior_factory::head_ = nullptr;

behavior_factory::behavior_factory(const char* name) : name_(name), next_(head_) { head_ = this; }

const behavior_factory* behavior_factory::find(std::string_view name) {
  for (const behavior_factory* f = head_; f; f = f->next_)
    if (name == f->name_) return f;
  return nullptr;
}

}  // namespace sciter
