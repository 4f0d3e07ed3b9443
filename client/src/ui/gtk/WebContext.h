// The one WebKit context of the program and what it serves: the "this" URI
// scheme ("this://app/..." from the program's archive through the window's
// resource loading, "this://net/<encoded URL>" as one of the engine's
// requests, answered by the window's host), and the settings every page
// view starts from.
//
// Threading: UI thread only; scheme requests are finished on it.
#pragma once

#include <webkit2/webkit2.h>

namespace uie::gtk {

// Made on first use.
WebKitWebContext* webContext();
WebKitSettings* pageSettings();

// The security policy of our pages: no eval, no direct web or file loads.
inline constexpr const char* kPagePolicy =
    "default-src this:; script-src this:; connect-src this:; style-src this: 'unsafe-inline'; "
    "img-src this: data: blob:; font-src this: data:; media-src this: blob:; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

}  // namespace uie::gtk
