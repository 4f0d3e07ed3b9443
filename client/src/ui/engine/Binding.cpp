#include "ui/engine/Binding.h"

namespace uie {

std::string valueToUtf8String(const Value& v) { return utf16ToUtf8(v.toText()); }

namespace detail {

Value currentExceptionToError() {
  try {
    throw;
  } catch (const std::runtime_error& e) {
    return Value::errorUtf8(e.what());
  } catch (const std::exception& e) {
    return Value::errorUtf8(e.what());
  } catch (...) {
    return Value::errorUtf8("unknown exception");
  }
}

}  // namespace detail

namespace {

std::string className(const Passport* p) { return p ? atomName(p->name) : std::string("?"); }

}  // namespace

Value callMethod(som_asset_t* object, std::string_view name, const std::vector<Value>& args) {
  if (!object) return Value::errorUtf8("not an object");
  const Passport* p = assetPassport(object);
  const MethodDef* m = p ? p->findMethod(atom(name)) : nullptr;
  if (!m) return Value::errorUtf8(className(p) + " has no method " + std::string(name));
  Value result;
  m->thunk(object, static_cast<unsigned>(args.size()), args.data(), &result);
  return result;
}

Value getProperty(som_asset_t* object, std::string_view name) {
  if (!object) return Value::errorUtf8("not an object");
  const Passport* p = assetPassport(object);
  const PropertyDef* d = p ? p->findProperty(atom(name)) : nullptr;
  if (!d) return Value::errorUtf8(className(p) + " has no property " + std::string(name));
  Value result;
  d->getter(object, &result);
  return result;
}

bool setProperty(som_asset_t* object, std::string_view name, const Value& value) {
  if (!object) return false;
  const Passport* p = assetPassport(object);
  const PropertyDef* d = p ? p->findProperty(atom(name)) : nullptr;
  if (!d || !d->setter) return false;
  d->setter(object, &value);
  return true;
}

}  // namespace uie
