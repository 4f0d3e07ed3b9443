// A process-wide object made on first use and destroyed explicitly.
//
// Threads: instance() is safe from any thread; destroyInstance() must not
// race with users of the returned pointer (the SDK's release runs after its
// modules have stopped).
#pragma once

#include <mutex>
#include <shared_mutex>

namespace tb {

template <class T>
class Singleton {
 public:
  virtual ~Singleton() = default;

  static T* instance() {
    {
      std::shared_lock<std::shared_mutex> reading(s_lock);
      if (s_instance) return s_instance;
    }
    std::unique_lock<std::shared_mutex> writing(s_lock);
    if (!s_instance) s_instance = new T;
    return s_instance;
  }

  // The instance when one exists; never makes one.
  static T* existing() {
    std::shared_lock<std::shared_mutex> reading(s_lock);
    return s_instance;
  }

  // Destroys the instance outside the lock: its destructor joins threads
  // that may themselves ask for the instance, which would otherwise wait for
  // the lock forever. Such a late caller finds a fresh instance.
  static void destroyInstance() {
    T* doomed = nullptr;
    {
      std::unique_lock<std::shared_mutex> writing(s_lock);
      doomed = s_instance;
      s_instance = nullptr;
    }
    delete doomed;
  }

 private:
  static inline T* s_instance = nullptr;
  static inline std::shared_mutex s_lock;
};

}  // namespace tb
