// Intrusive atomic reference counting.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// The count starts at 1: the creator holds the first reference and hands it
// to a Ptr with adopt(), or drops it with release().
class RefObj {
 public:
  class Ptr;

  RefObj() = default;
  RefObj(const RefObj&) = delete;
  RefObj& operator=(const RefObj&) = delete;
  virtual ~RefObj() = default;

  void addRef() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the object when the count was 1 or less before the decrement;
  // runs on whichever thread drops the last reference.
  void release() const {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete this;
  }
  int32_t refCount() const { return m_refs.load(std::memory_order_relaxed); }

 private:
  mutable std::atomic<int32_t> m_refs{1};
};

// Holds one reference to a RefObj-derived object, or nothing.
class RefObj::Ptr {
 public:
  Ptr() = default;
  // Takes one more reference.
  explicit Ptr(const RefObj* obj) : m_obj(obj) {
    if (m_obj) m_obj->addRef();
  }
  Ptr(const Ptr& other) : Ptr(other.m_obj) {}
  Ptr(Ptr&& other) noexcept : m_obj(std::exchange(other.m_obj, nullptr)) {}
  Ptr& operator=(Ptr other) noexcept {
    std::swap(m_obj, other.m_obj);
    return *this;
  }
  ~Ptr() { reset(); }

  // Takes over a reference the caller already holds (the creator's one).
  static Ptr adopt(const RefObj* obj) {
    Ptr p;
    p.m_obj = obj;
    return p;
  }

  void reset() {
    if (const RefObj* obj = std::exchange(m_obj, nullptr)) obj->release();
  }
  const RefObj* get() const { return m_obj; }
  explicit operator bool() const { return m_obj != nullptr; }

  template <class T>
  T* as() const {
    return static_cast<T*>(const_cast<RefObj*>(m_obj));
  }

 private:
  const RefObj* m_obj = nullptr;
};

// An object whose subclass decides how its count moves and how it goes away
// (some post their destruction to their owner's loop).
class CustomRefObj {
 public:
  virtual void release() = 0;
  virtual ~CustomRefObj() = default;

 protected:
  std::atomic<int32_t> m_refs{1};
};
