#include "ui/UIEvents.h"

#include <utility>

namespace Controllers {
namespace {

UIEventSink& sink() {
  static UIEventSink s;
  return s;
}

}  // namespace

void setUIEventSink(UIEventSink s) { sink() = std::move(s); }

bool hasUIEventSink() { return static_cast<bool>(sink()); }

}  // namespace Controllers

void postUIEvent(const std::string& name) { postUIEventValue(name, uie::Value()); }

void postUIEventInt(const std::string& name, int32_t value) {
  postUIEventValue(name, uie::Value(value));
}

void postUIEventValue(const std::string& name, const uie::Value& value) {
  // Copied so that a sink replaced while posting (the UI host going away)
  // stays alive for this call.
  Controllers::UIEventSink s = Controllers::sink();
  if (!s) return;
  s(name, value);
}
