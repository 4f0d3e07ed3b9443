// The program's native behaviours, registered by name in this order, so that
// the list reads "whiteboard", "ui-window", "image-provider",
// "ucc-video-stream" from its head.
#include "ui/BehaviorFactory.h"

namespace {

// Hook for the UI engine layer: these become Streams::video_ucc_factory,
// sciter::UIImageProviderFactory, sciter::UIWindowFactory and
// sciter::UIWhiteboardFactory, each creating its behaviour; until then they
// register the names only.
sciter::behavior_factory videoStreamFactory("ucc-video-stream");
sciter::behavior_factory imageProviderFactory("image-provider");
sciter::behavior_factory windowFactory("ui-window");
sciter::behavior_factory whiteboardFactory("whiteboard");

}  // namespace
