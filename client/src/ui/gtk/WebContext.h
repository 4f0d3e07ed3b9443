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

// Made on first use. The web processes run in WebKit's sandbox.
WebKitWebContext* webContext();
WebKitSettings* pageSettings();

// The security policy of our pages: scripts, styles and fonts from our
// archive only, no eval, images also from data: and blob:, the web only
// through "this://net" fetches, no frames, workers or plugins. Markup goes
// into a document only as Trusted Types made by the one policy "qrv" of
// om.js, which escapes every outside text.
inline constexpr const char* kPagePolicy =
    "default-src 'none'; script-src this://app; style-src this://app 'unsafe-inline'; "
    "font-src this://app; img-src this://app this://picture data: blob:; media-src this://app blob:; "
    "connect-src this://app this://net; frame-src 'none'; child-src 'none'; worker-src 'none'; "
    "object-src 'none'; manifest-src 'none'; base-uri 'none'; form-action 'none'; "
    "require-trusted-types-for 'script'; trusted-types qrv";

}  // namespace uie::gtk
