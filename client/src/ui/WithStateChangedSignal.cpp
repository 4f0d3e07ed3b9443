/*
 * Runs the native listeners through the signal, then hands the event name, unless it is empty, to
 * the UI event sink.
 */
#include "ui/WithStateChangedSignal.h"

#include <utility>

#include "ui/UIEvents.h"

namespace Controllers {

WithStateChangedSignal::WithStateChangedSignal(std::string name) : eventName(std::move(name)) {}

WithStateChangedSignal::~WithStateChangedSignal() = default;

void WithStateChangedSignal::notifyStateChanged() {
  stateChanged();
  if (eventName.empty()) return;
  postUIEvent(eventName);
}

}  // namespace Controllers
