// Capture listeners owned by shared pointers: the registry keeps one alive
// from attach to detach, and a detach may destroy it.
#include <gtest/gtest.h>

#include <memory>

#include "platform/SharedScreenCaptureListener.h"

namespace {

class Listener : public SharedScreenCaptureListener {
 public:
  explicit Listener(bool* destroyed) : destroyed_(destroyed) {}
  ~Listener() override { *destroyed_ = true; }
  void onFrame(CaptureFrame*, uint32_t) override {}

 private:
  bool* destroyed_;
};

TEST(SharedScreenCaptureListenerTest, RegistryHoldsTheListenerFromAttachToDetach) {
  bool destroyed = false;
  const size_t before = SharedScreenCaptureListener::registeredCount();
  auto listener = std::make_shared<Listener>(&destroyed);
  Listener* raw = listener.get();
  // Attaching twice keeps one entry; one detach removes it.
  raw->onAttached();
  raw->onAttached();
  EXPECT_EQ(SharedScreenCaptureListener::registeredCount(), before + 1);
  EXPECT_TRUE(SharedScreenCaptureListener::isRegistered(raw));
  raw->onDetached();
  EXPECT_FALSE(SharedScreenCaptureListener::isRegistered(raw));
  EXPECT_EQ(SharedScreenCaptureListener::registeredCount(), before);

  // The last outside owner lets go while attached: alive until the detach.
  raw->onAttached();
  listener.reset();
  EXPECT_FALSE(destroyed);
  raw->onDetached();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(SharedScreenCaptureListener::registeredCount(), before);
}

TEST(SharedScreenCaptureListenerTest, ListenerWithoutSharedOwnerIsNotRegistered) {
  bool destroyed = false;
  {
    Listener onStack(&destroyed);
    onStack.onAttached();
    EXPECT_FALSE(SharedScreenCaptureListener::isRegistered(&onStack));
    onStack.onDetached();
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
