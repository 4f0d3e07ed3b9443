// The program's native behaviours, registered by name in this order, so that
// the list reads "whiteboard", "ui-window", "image-provider",
// "ucc-video-stream" from its head.
#include "streams/VideoStreamBehavior.h"
#include "ui/engine/Behavior.h"
#include "uiwindows/UIWindow.h"

namespace {

// A registration whose behaviour is not available yet: it creates nothing, so
// an element naming it keeps the engine's own behaviour. Each is replaced by
// its real factory (image provider, whiteboard).
class PendingBehaviorFactory : public sciter::behavior_factory {
 public:
  using sciter::behavior_factory::behavior_factory;
  sciter::event_handler* create(uie::Element*) override { return nullptr; }
};

Streams::video_ucc_factory videoStreamFactory;
PendingBehaviorFactory imageProviderFactory("image-provider");
sciter::UIWindowFactory windowFactory;
PendingBehaviorFactory whiteboardFactory("whiteboard");

}  // namespace
