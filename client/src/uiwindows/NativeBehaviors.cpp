// The program's native behaviours, registered by name in this order, so that
// the list reads "whiteboard", "ui-window", "image-provider",
// "ucc-video-stream" from its head.
#include "streams/VideoStreamBehavior.h"
#include "ui/engine/Behavior.h"
#include "uiwindows/UIWhiteboard.h"
#include "uiwindows/UIWindow.h"

namespace {

Streams::video_ucc_factory videoStreamFactory;
sciter::UIImageProviderFactory imageProviderFactory;
sciter::UIWindowFactory windowFactory;
sciter::UIWhiteboardFactory whiteboardFactory;

}  // namespace
