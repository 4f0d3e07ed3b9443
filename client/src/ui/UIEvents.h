// Posting named UI events to every open window. Controllers call these after
// a change of the state the pages show; the pages then read the new state
// through the controller's script object, or use the value sent along.
//
// Threading: UI thread only. Controllers whose news arrives on another thread
// move to the UI thread first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/engine/Value.h"

namespace Controllers {

// Where posted events go: the UI host's postEvent. The UI host fills it while
// it exists and empties it when it goes; while it is empty the posting calls
// below post nothing (an event with no window to receive it is lost anyway,
// and pages read the current state when they load).
using UIEventSink = std::function<void(const std::string& name, const uie::Value& value)>;
void setUIEventSink(UIEventSink sink);
bool hasUIEventSink();

}  // namespace Controllers

// Posts the event with an undefined value.
void postUIEvent(const std::string& name);
void postUIEventInt(const std::string& name, int32_t value);
void postUIEventValue(const std::string& name, const uie::Value& value);
