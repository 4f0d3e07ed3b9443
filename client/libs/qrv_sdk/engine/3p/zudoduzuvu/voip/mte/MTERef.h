// A typed holder of one reference to a RefObj-derived object.
#pragma once

#include <utility>

#include "common/RefObj.h"

namespace gn::MTE {

template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes one more reference.
  explicit Ref(T* obj) : m_obj(obj) {
    if (m_obj) m_obj->addRef();
  }
  Ref(const Ref& other) : Ref(other.m_obj) {}
  Ref(Ref&& other) noexcept : m_obj(std::exchange(other.m_obj, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(m_obj, other.m_obj);
    return *this;
  }
  ~Ref() { reset(); }

  // Takes over the creator's reference.
  static Ref adopt(T* obj) {
    Ref r;
    r.m_obj = obj;
    return r;
  }
  void reset() {
    if (T* obj = std::exchange(m_obj, nullptr)) obj->release();
  }
  T* get() const { return m_obj; }
  T* operator->() const { return m_obj; }
  T& operator*() const { return *m_obj; }
  explicit operator bool() const { return m_obj != nullptr; }

 private:
  T* m_obj = nullptr;
};

template <class T, class... Args>
Ref<T> makeRef(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace gn::MTE
