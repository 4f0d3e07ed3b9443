// The read/write lock of the base library: many readers (dumps) or one
// writer (changes). Not recursive.
#pragma once

#include <shared_mutex>

namespace Utils {

class RWLock {
 public:
  void readLock() { m_mutex.lock_shared(); }
  void readUnlock() { m_mutex.unlock_shared(); }
  void writeLock() { m_mutex.lock(); }
  void writeUnlock() { m_mutex.unlock(); }

  class ReadGuard {
   public:
    explicit ReadGuard(RWLock& lock) : m_lock(lock) { m_lock.readLock(); }
    ~ReadGuard() { m_lock.readUnlock(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

   private:
    RWLock& m_lock;
  };

  class WriteGuard {
   public:
    explicit WriteGuard(RWLock& lock) : m_lock(lock) { m_lock.writeLock(); }
    ~WriteGuard() { m_lock.writeUnlock(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

   private:
    RWLock& m_lock;
  };

 private:
  std::shared_mutex m_mutex;
};

}  // namespace Utils
