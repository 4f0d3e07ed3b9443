// The program's native behaviours, registered by name in this order, so that
// the list reads "whiteboard", "ui-window", "image-provider",
// "ucc-video-stream" from its head.
#include "ui/engine/Behavior.h"
#include "uiwindows/UIWindow.h"

namespace {

// A registration whose behaviour is not available yet: it creates nothing, so
// an element naming it keeps the engine's own behaviour. Each is replaced by
// its real factory (video stream, image provider, whiteboard).
class PendingBehaviorFactory : public sciter::behavior_factory {
 public:
  using sciter::behavior_factory::behavior_factory;
  sciter::event_handler* create(uie::Element*) override { return nullptr; }
};

PendingBehaviorFactory videoStreamFactory("ucc-video-stream");
PendingBehaviorFactory imageProviderFactory("image-provider");
sciter::UIWindowFactory windowFactory;
PendingBehaviorFactory whiteboardFactory("whiteboard");

}  // namespace
