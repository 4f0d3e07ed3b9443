// Script objects. The engine holds every native object that scripts can see
// through its record som_asset_t; the record's class table forwards to the
// object's virtual operations. A class T becomes a script object by deriving
// sciter::om::asset<T> and returning a passport that declares its methods and
// properties (see Binding.h for building one).
//
// Threading: script objects belong to the UI thread. Only the reference count
// is atomic, so references may be added and dropped from any thread, but the
// last release (and so the destruction) is expected on the UI thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/engine/Atom.h"

namespace uie {

class Value;
struct Passport;
struct som_asset_t;

// The one interface name that script objects answer to.
inline constexpr const char* kAssetInterface = "uie.asset";

struct som_asset_class_t {
  long (*add_ref)(som_asset_t* thing);
  long (*release)(som_asset_t* thing);
  bool (*get_interface)(som_asset_t* thing, const char* name, void** out);
  const Passport* (*get_passport)(som_asset_t* thing);
};

// The engine's record of a script object; it sits inside the object.
struct som_asset_t {
  const som_asset_class_t* isa = nullptr;
};

long assetAddRef(som_asset_t* thing);
long assetRelease(som_asset_t* thing);
const Passport* assetPassport(som_asset_t* thing);

// Thunks always answer true; a failure travels in the result value as an
// error value.
using MethodThunk = bool (*)(som_asset_t* thing, unsigned argc, const Value* argv,
                             Value* result);
using GetterThunk = bool (*)(som_asset_t* thing, Value* result);
using SetterThunk = bool (*)(som_asset_t* thing, const Value* value);

struct MethodDef {
  uint64_t reserved = 0;
  Atom name = 0;
  size_t params = 0;
  MethodThunk thunk = nullptr;
};

struct PropertyDef {
  uint64_t reserved = 0;
  Atom name = 0;
  GetterThunk getter = nullptr;
  SetterThunk setter = nullptr;  // none: read-only
};

// The declaration of a class's script names. No item accessors, iterators or
// catch-all properties: scripts see exactly the names listed.
struct Passport {
  uint64_t flags = 0;
  Atom name = 0;
  std::vector<MethodDef> methods;
  std::vector<PropertyDef> properties;

  const MethodDef* findMethod(Atom id) const;
  const PropertyDef* findProperty(Atom id) const;
};

}  // namespace uie

namespace sciter::om {

// The virtual operations of every script object, in slot order.
template <class C>
class iasset {
 public:
  virtual long asset_add_ref() = 0;
  virtual long asset_release() = 0;
  virtual bool asset_get_interface(const char* name, void** out) = 0;
  virtual const uie::Passport* asset_get_passport() const = 0;
  virtual ~iasset() = default;
  virtual void asset_finalize() = 0;
};

template <class T>
class asset : public iasset<asset<T>>, public uie::som_asset_t {
 public:
  using asset_type = asset<T>;

  asset() { isa = &kClass; }
  asset(const asset&) = delete;
  asset& operator=(const asset&) = delete;

  long asset_add_ref() override { return ++count_; }

  long asset_release() override {
    const long left = --count_;
    if (left == 0) asset_finalize();
    return left;
  }

  bool asset_get_interface(const char* name, void** out) override {
    if (!name || !isAssetInterface(name)) return false;
    asset_add_ref();
    if (out) *out = static_cast<uie::som_asset_t*>(this);
    return true;
  }

  // The class's passport; the base declares nothing.
  const uie::Passport* asset_get_passport() const override { return nullptr; }

  void asset_finalize() override { delete this; }

  int32_t refCount() const { return count_.load(); }

  // The native object behind an engine record of this class.
  static asset* fromRecord(uie::som_asset_t* thing) { return static_cast<asset*>(thing); }

 protected:
  ~asset() override = default;

 private:
  static bool isAssetInterface(const char* name) {
    const char* a = name;
    const char* b = uie::kAssetInterface;
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
  }

  static long classAddRef(uie::som_asset_t* t) { return fromRecord(t)->asset_add_ref(); }
  static long classRelease(uie::som_asset_t* t) { return fromRecord(t)->asset_release(); }
  static bool classGetInterface(uie::som_asset_t* t, const char* name, void** out) {
    return fromRecord(t)->asset_get_interface(name, out);
  }
  static const uie::Passport* classPassport(uie::som_asset_t* t) {
    return fromRecord(t)->asset_get_passport();
  }

  static constexpr uie::som_asset_class_t kClass{&classAddRef, &classRelease,
                                                 &classGetInterface, &classPassport};

  std::atomic<int32_t> count_{0};
};

}  // namespace sciter::om

namespace uie {

// A member that owns one reference to a script object. Storing a new object
// references it before the old one is released, so storing the same object
// again is safe.
template <class T>
class AssetHolder {
 public:
  AssetHolder() = default;
  explicit AssetHolder(T* object) { reset(object); }
  AssetHolder(const AssetHolder& other) { reset(other.ptr_); }
  AssetHolder& operator=(const AssetHolder& other) {
    reset(other.ptr_);
    return *this;
  }
  ~AssetHolder() { reset(nullptr); }

  void reset(T* object) {
    if (object) object->asset_add_ref();
    T* old = ptr_;
    ptr_ = object;
    if (old) old->asset_release();
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace uie
