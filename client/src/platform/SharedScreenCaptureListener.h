// The base of capture listeners owned by shared pointers. The capture
// thread keeps its listeners by plain pointer, so from the moment it takes
// such a listener until it lets it go, a process-wide registry holds a
// strong reference to it: the capture thread never calls a destroyed
// listener, and a listener whose last owner let go while attached is
// destroyed by its detach, on the capture thread.
//
// Thread: onAttached and onDetached on the capture thread; the registry's
// mutex serialises them with other listeners'. A listener must be owned by
// a shared pointer when it is attached (else nothing is registered).
#pragma once

#include <cstddef>
#include <memory>

#include "capture/ScreenCapture.h"

class SharedScreenCaptureListener : public std::enable_shared_from_this<SharedScreenCaptureListener>,
                                    public tb::capture::ScreenCaptureListener {
 public:
  void onAttached() override;
  void onDetached() override;

  // How many listeners the registry holds now (for tests and the log).
  static size_t registeredCount();
  static bool isRegistered(const SharedScreenCaptureListener* listener);
};
